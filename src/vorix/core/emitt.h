// Block `emitt`: the beam moments and emittances of the latest evaluation,
// filled by the diagnostics (diag/) and read by the driver, the time-step
// control and the space-charge solvers.  Program start is zero everywhere.
#pragma once

#include "vorix/core/state.h"

namespace vorix {

struct Emitt {
  double zmean = 0;  // mean z of the active particles [m]
  double rot_ang = 0;  // "ROT_ANG" rotation of the x-y frame for "LSUB_COUP" [rad]
};
VORIX_BLOCK(Emitt, emitt)

}  // namespace vorix
