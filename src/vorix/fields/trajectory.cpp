/*
 * Finds position and direction on the current segment of arc_path by testing first the segment
 * index, then the start point, then the open interval, and last choosing between line and arc.
 */
#include "vorix/fields/trajectory.h"

#include <cmath>

#include "vorix/core/arc_path.h"
#include "vorix/parallel/screen.h"

namespace vorix {

void trajectory(double z, double& x, double& angle, bool l) {
  const ArcPath& p = arc_path;
  const int i = p.i_seg;
  if (i < 1 || i + 1 > p.n_seg) return;
  const double z0 = p.seg_z0(i), x0 = p.seg_x0(i), cs = p.seg_cos(i), sn = p.seg_sin(i);
  const double z_end = p.seg_z0(i + 1), R = p.seg_radius(i);
  if (z == z0) {
    x = x0;
    angle = std::atan(sn / cs);
    return;
  }
  // The negated test also sends a NaN z back with x and angle untouched.
  if (!(z0 < z && z < z_end)) return;
  if (R == 0) {
    angle = std::atan(sn / cs);
    x = x0 + (sn / cs) * (z - z0);
    return;
  }
  // The arc about its centre: the start point turned by alpha.
  const double zc = z0 + R * sn, xc = x0 - R * cs;
  // With R = 1, z0 = x0 = 0, sn = 0, cs = 1 and z = 0.5, alpha is 60 - 90 = -30 degrees.
  const double alpha = std::acos((z - zc) / R) - std::acos((z0 - zc) / R);
  if (!l) {
    x = x0 - xc;
  } else {
    const double ca = std::cos(alpha), sa = std::sin(alpha);
    const double zn = zc + (z0 - zc) * ca - (x0 - xc) * sa;
    x = xc + (z0 - zc) * sa + (x0 - xc) * ca;
    constexpr double tolerance = 1e-9;  // [m]
    if (std::fabs(zn - z) > tolerance) say("(A)", " Warning : inconsistency in acr calculation..");
  }
  angle = alpha + std::atan(sn / cs);
}

}  // namespace vorix
