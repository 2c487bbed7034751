// The 3D grid field is not computed yet: the interpolation reports no field.
#include "vorix/spch3d/interpolate.h"

namespace vorix {

void scgridinterpolate(double, double, double, std::array<double, 6>& field) { field.fill(0.0); }

}  // namespace vorix
