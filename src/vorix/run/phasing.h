// Phasing of the RF cavities and the phase scan.
//
// Cavity after cavity, in the order in which the reference particle meets
// them, the reference particle is tracked alone from the cavity entrance to
// its end once per trial phase.  Mode 1 (auto-phasing) looks for the phase
// of the largest longitudinal momentum at the cavity end: a sweep of n_phi
// points over [phi_lo, phi_hi], then four sweeps of n_phi points strictly
// inside the best point plus or minus the previous step, and sets the working
// phase to the best phase plus the deck's phase offsets.  Modes 2 and 3 scan
// the phase once and write one ".PScan." row per point (phase, kinetic energy
// at the cavity end, compression factor, velocity ratio); mode 2 about the
// deck phase, mode 3 about the phase found by an earlier mode-1 call.  Mode 0
// (a phase scan within a parameter scan) makes one sweep without rows and
// leaves each cavity at the best phase found.  While phasing, the
// quadrupoles and secondary emission are off and backward-moving particles
// end a trial.
#pragma once

#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

// Values the phasing keeps from call to call.
struct PhasScanSaves {
  fortio::FixedArray<bool, 1, 500> done;        // cavity handled (phased or rejected) in this call
  fortio::FixedArray<double, 1, 500> phi_opt;   // best phase [rad] from the working-phase origin
  fortio::FixedArray<double, 1, 3, 1, 500> opti;  // (1, i) i-th cavity phased, (2, j) gain [MeV], (3, j) phase [deg]
  fortio::FixedArray<bool, 1, 500> sec_swap;    // the apertures' secondary-emission switches
  fortio::FixedArray<double, 1, 9> vec;         // the reference particle at the cavity entrance, 7 = t_run
  double bet2 = 0;                              // beta_z at the cavity end after the latest arrival
  double zmin = 0, zmax = 0;                    // the cavity being phased [m]
  int iret = 0;                                 // result of the latest reference push
};
VORIX_BLOCK(PhasScanSaves, phas_scan_saves)

// Test seam: called with the cavity being phased just before every push the
// phasing starts with its phase set (each trial, the crossing at the phase
// found, a new start before a cavity already entered).  Unset, it costs one
// test per push.
struct PhasingSeam {
  void (*before_push)(int j) = nullptr;
};
VORIX_BLOCK(PhasingSeam, phasing_seam)

// Phases the cavities (mode 1), scans their phase (modes 2 and 3) or, with
// mode 0, sets each to the best of one sweep, with n_phi points from phi_lo
// to phi_hi [rad].
void phas_scan(double phi_lo, double phi_hi, int n_phi, int mode);

}  // namespace vorix
