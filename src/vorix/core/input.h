// Block `input`: run and bunch parameters of the deck, time-step values and
// the run counters.  Members in storage order; a member named after a deck
// keyword holds that keyword ("H_MAX" is h_max), the others are run values.
// Program start is zero everywhere; the deck defaults and the per-pass presets
// are put in place by set_defaults (deck/defaults.h).
#pragma once

#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

struct Input {
  double h_max = 0;                // "H_MAX" largest time step [ns]
  double h_min = 0;                // "H_MIN" smallest time step [ns]
  double h_limit = 0;              // step bound from the bunch-change check of beam_monitor [ns]
  double h_step = 0;               // current time step [ns]
  double z_min = 0;                // "Z_MIN" lower z limit of the particles [m]
  double z_first = 0;              // "ZSTART", updated by the cavity reader, read by the phasing
  double z_last_snap = 0;          // mean z of the last phase-space snapshot [m]
  double cross_start = 0;          // "CROSS_START" crossover range [m]
  double cross_end = 0;            // "CROSS_END"
  double xoff = 0;                 // "XOFF" [mm]
  double xp = 0;                   // "XP" [rad]
  double yoff = 0;                 // "YOFF" [mm]
  double yp = 0;                   // "YP" [rad]
  double zoff = 0;                 // "ZOFF" [m]
  double toff = 0;                 // "TOFF" [ns]
  double xrms = 0;                 // "XRMS" [mm]
  double yrms = 0;                 // "YRMS" [mm]
  double xyrms = 0;                // "XYRMS" [mm]
  double cor_px = 0;               // "COR_PX" [mrad]
  double cor_py = 0;               // "COR_PY" [mrad]
  double zrms = 0;                 // "ZRMS" [mm]
  double trms = 0;                 // "TRMS" [ns]
  double tau = 0;                  // "TAU" emission-time shift [ns]
  double qbunch = 0;               // "QBUNCH" bunch charge [nC]
  double q_schottky = 0;           // "Q_SCHOTTKY" linear Schottky coefficient
  double q_schottky_part = 0;      // per-particle coefficient of the linear Schottky growth
  double srt_q_schottky = 0;       // "SRT_Q_SCHOTTKY" square-root Schottky coefficient
  double srt_q_schottky_part = 0;  // per-particle coefficient of the square-root growth
  double h_min_save = 0;           // copy of "H_MIN" for the step-zone choice
  double h_max_save = 0;           // copy of "H_MAX" for the step-zone choice
  fortio::FixedArray<double, 1, 3, 1, 499> h_zone;  // laser step zones (z1, z2, h), sorted by z1
  fortio::FixedArray<double, 1, 10> ion_mass;       // "ION_MASS" rest masses of ion species 5..14 [eV]
  double s_rad = 0;                // "S_RAD" parameter of the density monitor
  int n_part = 0;                  // particles in the store
  int n_red = 0;                   // "N_RED" thinning factor of the particle file
  int run = 0;                     // "RUN" run number
  int n_loop = 0;                  // number of passes (from "NLOOP")
  int i_pass = 0;                  // current pass, 1 for the first
  int n_step_chk = 0;              // time steps of the bunch tracking
  int n_check_skip = 0;            // checkpoints already behind the bunch at its start
  int n_step = 0;                  // step counter
  int probe_index = 0;             // running probe index of a step
  int n_probe = 0;                 // number of probe particles
  int n_h_zone = 0;                // number of step zones plus one
  int max_step = 0;                // "MAX_STEP" largest number of time steps
  int step_max = 0;                // "STEP_MAX" last step of the "T_PHASES" snapshots
  int step_width = 0;              // "STEP_WIDTH" steps between "T_PHASES" snapshots
  int n_warn = 0;                  // warnings of the current scan step
  int version = 0;                 // "VERSION" accepted and echoed
  int n_real = 0;                  // rows of the real particle array (9, or 10 with the Larmor angle)
  int n_int = 0;                   // rows of the integer particle array (5, or 6 with "LOCAL_EMIT")
};
VORIX_BLOCK(Input, input)

}  // namespace vorix
