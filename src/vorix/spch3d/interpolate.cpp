// The 3D grid field is not computed yet: the interpolation reports no field
// (or the test hook's).
#include "vorix/spch3d/interpolate.h"

namespace vorix {

void scgridinterpolate(double xrel, double yrel, double zrel, std::array<double, 6>& field) {
  auto& u = spch3d_test_field;
  if (u.on) {
    u.rel = {xrel, yrel, zrel};
    field = u.field;
  } else {
    field.fill(0.0);
  }
}

}  // namespace vorix
