// Not built yet: the multigrid field is not set up, so the step keeps its
// proposal.
#include "vorix/spch3d/multigrid_field.h"

namespace vorix {

void set_scale3d_mg() {}

}  // namespace vorix
