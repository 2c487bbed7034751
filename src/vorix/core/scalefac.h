// Module `scalefac`: the reference state of the last space-charge field
// computation, from which a stored field is reused by scaling it with power
// laws of the bunch's size, energy and charge.
#pragma once

#include "vorix/core/state.h"

namespace vorix {

struct Scalefac {
  double gam0 = 0;     // mean gamma at the last computation; 0: no reference yet
  double sigr0 = 0;    // transverse rms size (mean of x and y) [m]
  double sigx0 = 0;    // rms sizes in x and y at the last 3D computation [m]
  double sigy0 = 0;
  double sigz0 = 0;    // longitudinal rms size [m]
  double q0 = 0;       // bunch charge [nC]
  double a_ratio = 0;  // rest-frame aspect ratio gam0 sigz0 / sigr0 (1 during emission)
  // Exponents of the radial field on the transverse size, the length and
  // gamma, and of the longitudinal field on the transverse size and the
  // rest-frame length.
  double nr_r = 0, nr_z = 0, nr_gam = 0;
  double nz_r = 0, nz_gamz = 0;
  double field_ratio = 0;  // image field over direct field of the mirror charges
};
VORIX_BLOCK(Scalefac, scalefac)

// State the reuse decisions keep from one time step to the next: of the
// cylindrical grid and, apart, of the 3D grid.
// Saved state of a 3D reuse rule, one per 3D solver.
struct Scale3dState {
  double sigx = 0, sigy = 0, sigz = 0;  // sizes at the last computation or rescaling [m]
  double h_ex = 0, h_ey = 0, h_ez = 0;  // bounds from the drift of the three factors [ns]
  int s_count = 0;                      // reuses since the last computation
  int max_count = 0;                    // current limit of s_count, ramping up to "MAX_COUNT"
};

struct ScaleState {
  double sigr = 0, sigz = 0;  // sizes at the last stretching or computation [m]
  double h_er = 0, h_ez = 0;  // step bounds from the drift of the two factors [ns]
  int s_count = 0;            // reuses since the last computation
  int max_count0 = 0;         // current limit of s_count, ramping up to "MAX_COUNT"
  Scale3dState fft3;  // the 3D FFT field
  Scale3dState mg3;   // the 3D multigrid field
};
VORIX_BLOCK(ScaleState, scale_state)

}  // namespace vorix
