// The reuse of a computed 3D field by scaling: between computations the
// rest-frame field is multiplied by factors that follow the bunch's sizes,
// energy and charge, and the per-step decision whether to compute anew.
#pragma once

namespace vorix {

// End of every 3D field computation: the reference values of the scaling
// laws (charge, gamma, sizes, aspect ratio and exponents).
void set_reference3d();

}  // namespace vorix
