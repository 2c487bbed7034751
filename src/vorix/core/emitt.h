// Block `emitt`: the beam moments and emittances of the latest evaluation,
// filled by the diagnostics (diag/) and read by the driver, the time-step
// control and the space-charge solvers.  Program start is zero everywhere.
#pragma once

#include "vorix/core/state.h"

namespace vorix {

struct Emitt {
  double xmean = 0;  // mean x of the active particles [m]
  double ymean = 0;  // mean y of the active particles [m]
  double zmean = 0;  // mean z of the active particles [m]
  double q_active = 0;    // charge of the active bunch [nC]
  double dq_pending = 0;  // charge change handed to q_scale [nC]
  int n_discarded = 0;    // particles removed from the store by clean_stack
  double rot_ang = 0;  // "ROT_ANG" rotation of the x-y frame for "LSUB_COUP" [rad]
};
VORIX_BLOCK(Emitt, emitt)

}  // namespace vorix
