// For now the bunch takes no time step: trackall only resets the step
// counters that the driver reports.
#include "vorix/run/bunch_loop.h"

#include "vorix/core/input.h"

namespace vorix {
void trackall() {
  input.n_step = 0;
  input.n_step_chk = 0;
}
}  // namespace vorix
