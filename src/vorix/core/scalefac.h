// Module `scalefac`: the reference state of the last space-charge field
// computation, against which a stored field is rescaled while it is reused.
#pragma once

#include "vorix/core/state.h"

namespace vorix {

struct Scalefac {
  double gam0 = 0;     // mean gamma at the last field computation; 0: no reference yet
  double sigr0 = 0;    // transverse rms size, (sigx + sigy) / 2 [m]
  double sigx0 = 0;    // rms x at the last 3D field computation [m]
  double sigy0 = 0;    // rms y at the last 3D field computation [m]
  double sigz0 = 0;    // longitudinal rms size [m]
  double q0 = 0;       // bunch charge [nC]
  double a_ratio = 0;  // rest-frame aspect ratio gam0 sigz0 / sigr0 (1 during emission)
  double nr_r = 0, nr_z = 0, nr_gam = 0;  // exponents of the radial field
  double nz_r = 0, nz_gamz = 0;           // exponents of the longitudinal field
  double field_ratio = 0;  // image field over direct field of the mirror charges
};
VORIX_BLOCK(Scalefac, scalefac)

}  // namespace vorix
