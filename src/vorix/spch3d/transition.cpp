// Not built yet: the ring grid keeps the field of the particles behind
// "Z_TRANS" alone.
#include "vorix/spch3d/transition.h"

namespace vorix {

void add_fields_a() {}

}  // namespace vorix
