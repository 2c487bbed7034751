// The exact field of a thin charged ring in the normalisation of the ring
// Green's functions: minus the gradient of the potential K(k) / sqrt(B), with
// k^2 = 4 a r / B, B = (r + a)^2 + D^2, A = (r - a)^2 + D^2, D = za - z,
//   er = (K / sqrt(B) - (a^2 - r^2 + D^2) E / (A sqrt(B))) / (2 r),
//   ez = -D E / (A sqrt(B)),
// with the complete elliptic integrals of the standard library.
#pragma once

#include <algorithm>
#include <cmath>

namespace vorix::test {

struct RingField {
  double er = 0, ez = 0;
};

inline RingField exact_ring_field(double a, double za, double r, double z) {
  const double d = za - z;
  const double aa = (r - a) * (r - a) + d * d, bb = (r + a) * (r + a) + d * d;
  if (aa == 0) return {};  // on the ring itself
  const double s = std::sqrt(bb);
  const double k = std::min(std::sqrt(4 * a * r / bb), std::nextafter(1.0, 0.0));
  const double kk = std::comp_ellint_1(k), ee = std::comp_ellint_2(k);
  RingField f;
  f.er = r == 0 ? 0.0 : (kk / s - (a * a - r * r + d * d) * ee / (aa * s)) / (2 * r);
  f.ez = -d * ee / (aa * s);
  return f;
}

// The potential whose gradient the field is.
inline double ring_potential(double a, double za, double r, double z) {
  const double d = za - z;
  const double bb = (r + a) * (r + a) + d * d;
  return std::comp_ellint_1(std::sqrt(4 * a * r / bb)) / std::sqrt(bb);
}

}  // namespace vorix::test
