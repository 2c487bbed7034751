// Block `zdump`: the checkpoint table of the bunch tracking and the output
// range of the deck ("ZSTART", "ZSTOP", "ZEMIT", "ZPHASE", the screens).
// Members in storage order.  "ZEMIT" is stored in n_check: on input the
// number of emittance output points, after the table is built the number of
// checkpoints in it.  The table has room for 5051 entries: the evenly spaced
// points "ZSTART", "ZSTART" + dz, ..., "ZSTOP" of up to 4050 intervals, 500
// screens and 500 wakes.
#pragma once

#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

struct Zdump {
  fortio::FixedArray<double, 0, 5051> z_dump;     // checkpoint positions [m], entries 1..n_check
  fortio::FixedArray<double, 0, 5051> dump_kind;  // 1 emittance, 2 phase-space, 3 wake checkpoint
  double n_lost_lf = 0;    // particles lost since the last lost-and-found row
  double e_lost_lf = 0;    // sum of (gamma-1)|m| [MeV] |q| [nC] of those particles
  double e_load_lf = 0;    // energy taken by beam loading since the last row
  fortio::FixedArray<double, 1, 500> screen;    // "SCREEN" screen positions [m]; -1e15 ends the list
  fortio::FixedArray<double, 1, 500> scr_xrot;  // "SCR_XROT" screen tilt about x [rad]
  fortio::FixedArray<double, 1, 500> scr_yrot;  // "SCR_YROT" screen tilt about y [rad]
  double zstart = 0;       // "ZSTART" start of the output range [m]
  double zstop = 0;        // "ZSTOP" end of the output range and of the tracking [m]
  double dump_tol = 0;     // distance below which two checkpoints count as one [m]
  double name_scale = 0;   // scale of the four-digit position code of snapshot file names
  double z_cathode = 0;    // "Z_CATHODE" cathode position [m]
  double z_check = 0;      // position of the checkpoint being approached
  double z_prev_check = 0; // position of the checkpoint passed last
  double name_origin = 0;  // origin of the position codes
  fortio::FixedArray<int, 0, 5051> dump_index;  // screen number of a tilted-screen checkpoint, else 0
  int n_check = 0;         // "ZEMIT": emittance output points, then the checkpoint count
  int zphase = 0;          // "ZPHASE" number of phase-space output points
  int i_check_screen = 0;  // dump_index of the checkpoint being approached
};
VORIX_BLOCK(Zdump, zdump)

}  // namespace vorix
