// Field of one thin charged ring (radius a, at z = za) at a point (r, z) of
// its meridian plane, from polynomial-logarithmic approximations of the
// complete elliptic integrals K and E in the complementary parameter
// m1 = 1 - k^2 = A / B, with A = (r - a)^2 + D^2, B = (r + a)^2 + D^2 and
// D = za - z.
//
// The fields carry no prefactor: a ring of charge Q [nC] gives
// 5.72165317 Q times the returned value in V/m (1e-9 / (2 pi^2 eps0)), so that
// on the axis ez = -(pi/2) D / (a^2 + D^2)^(3/2).  The cell integrals
// (ring_integrals.h) evaluate these formulas in their inner loops, so they are
// defined here, inline.
//
// A point on the ring itself (A = 0) has no finite field; both routines
// return a zero field there.
#pragma once

#include <cmath>

#include "vorix/core/constants.h"

namespace vorix {

namespace ring_green {

// Coefficients of K ~ A0 + A1 m1 + A2 m1^2 - ln(m1) (1/2 + B1 m1 + B2 m1^2)
// and E ~ 1 + C1 m1 + C2 m1^2 - ln(m1) (D1 m1 + D2 m1^2).
inline constexpr double a0 = 1.3862943611198906;  // ln 4
inline constexpr double a1 = 0.1119697;
inline constexpr double a2 = 0.0725323;
inline constexpr double b1 = 0.1213486;
inline constexpr double b2 = 0.02887472;
inline constexpr double c1 = 0.4630106;
inline constexpr double c2 = 0.1077857;
inline constexpr double d1 = 0.245274;
inline constexpr double d2 = 0.04125321;

// Branch limits on m1: below m1_near K keeps only its logarithmic term and E
// is 1; above m1_far the series of K and E in k^2 takes over.  m1_far is the
// single-precision 0.8786, where the branches meet.
inline constexpr double m1_near = 0.003;
inline constexpr double m1_far = static_cast<double>(0.8786f);

// K and E of the middle range, given m1 and L = ln(m1).
inline double kp(double m1, double l) { return a0 - l / 2 + m1 * (a1 - b1 * l + (a2 - b2 * l) * m1); }
inline double ep(double m1, double l) { return 1 + m1 * (c1 - d1 * l + (c2 - d2 * l) * m1); }

}  // namespace ring_green

// Radial and longitudinal field of the ring of radius a at za at the point
// (r, z), all in m.
inline void greensfct(double a, double za, double r, double z, double& er, double& ez) {
  using namespace ring_green;
  const double delta = za - z;
  const double aa = (r - a) * (r - a) + delta * delta;
  const double bb = (r + a) * (r + a) + delta * delta;
  if (aa == 0) {  // the point lies on the ring
    er = ez = 0;
    return;
  }
  const double s = std::sqrt(bb);
  const double m1 = aa / bb;
  if (m1 < m1_near) {
    const double l = std::log(m1);
    er = ((a0 - l / 2) / s - ((a + r) * (a - r) + delta * delta) / (aa * s)) / (2 * r);
    ez = delta == 0 ? 0.0 : -delta / (aa * s);
  } else if (m1 <= m1_far) {
    const double l = std::log(m1);
    const double e = ep(m1, l);
    er = r == 0 ? 0.0 : (kp(m1, l) / s - ((a + r) * (a - r) + delta * delta) * e / (aa * s)) / (2 * r);
    ez = delta == 0 ? 0.0 : -delta * e / (aa * s);
  } else {
    const double w = 1 - m1;
    er = pi / (m1 * bb * s) * (r * (0.5 - 0.125 * w) - (0.046875 * w + 0.1875) * w * a);
    ez = delta == 0 ? 0.0 : -pi * (0.5 - 0.125 * w) * delta / (aa * s);
  }
}

namespace ring_green {

// The pieces of the ring-cell integrand (greensfctn), one value of each for
// one source ring rp at the distance delta = z' - z, so that the cubature's
// lanes form them with the same operations as one call.  aa and bb as
// above, s = sqrt(bb), m1 = aa / bb, l = ln(m1) where m1 <= m1_far.
inline double integrand_far(int flag, double r, double rp, double delta, double aa, double bb, double s,
                            double m1) {
  const double w = 1 - m1;
  if (flag == 1) return pi / (m1 * bb * s) * (r * (0.5 - 0.125 * w) - (0.046875 * w + 0.1875) * w * rp) * rp;
  return -(delta * rp / (s * aa)) * pi * (0.5 - 0.125 * w);
}
inline double integrand_mid(int flag, double r, double rp, double delta, double aa, double s, double m1,
                            double l) {
  if (flag == 1) return (kp(m1, l) / s - (rp * rp - r * r + delta * delta) * ep(m1, l) / (aa * s)) / (2 * r) * rp;
  return -rp * delta * ep(m1, l) / (aa * s);
}
// Whether the integrand is zero by definition: the radial field on the axis,
// the longitudinal one in the source ring's plane.
inline bool integrand_zero(int flag, double r, double delta) {
  return (flag == 1 && r == 0) || (flag == 2 && std::abs(delta) < 1e-30);
}

}  // namespace ring_green

// One component of the field of the ring of radius p[0] at z = p[1] at the
// point (r, z), multiplied by the ring radius: flag 1 radial, 2 longitudinal
// (any other flag leaves f as it is).  This is the integrand of the ring-cell
// cubature; it has no separate branch near the ring.
inline void greensfctn(int flag, const double p[2], double r, double z, double& f) {
  using namespace ring_green;
  if (flag != 1 && flag != 2) return;
  const double rp = p[0];
  const double delta = p[1] - z;
  if (integrand_zero(flag, r, delta)) {
    f = 0;
    return;
  }
  const double aa = (r - rp) * (r - rp) + delta * delta;
  const double bb = (r + rp) * (r + rp) + delta * delta;
  if (aa == 0) {  // the point lies on the ring
    f = 0;
    return;
  }
  const double s = std::sqrt(bb);
  const double m1 = aa / bb;
  if (m1 > m1_far) {
    f = integrand_far(flag, r, rp, delta, aa, bb, s, m1);
    return;
  }
  f = integrand_mid(flag, r, rp, delta, aa, s, m1, std::log(m1));
}

}  // namespace vorix
