// The scaling laws of the reuse rule are fitted with the cylindrical
// solver's; until they are, a 3D field computation records no reference and
// every step computes its own field.
#include "vorix/spch3d/reuse3d.h"

namespace vorix {

void set_reference3d() {}

}  // namespace vorix
