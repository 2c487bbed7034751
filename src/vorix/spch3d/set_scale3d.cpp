// Not built yet: the 3D FFT field is not set up, so the step keeps its
// proposal.
#include "vorix/spch3d/set_scale3d.h"

namespace vorix {

void set_scale3d() {}

}  // namespace vorix
