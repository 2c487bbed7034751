// Bunches for the space-charge field tests, drawn from low-discrepancy
// points so that the cells near the axis, which hold few particles, carry
// their share of the charge, and the closed-form field of a Gaussian bunch.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace vorix::test {

// The radical inverse of i in base b: the Halton sequence, whose points fill
// a volume far more evenly than random ones.
inline double halton(int i, int base) {
  double f = 1, x = 0;
  for (int k = i; k > 0; k /= base) {
    f /= base;
    x += f * (k % base);
  }
  return x;
}

// The standard normal deviate of probability p (Newton steps on erfc).
inline double normal_quantile(double p) {
  double x = 0;
  for (int it = 0; it < 60; ++it) {
    const double cdf = 0.5 * std::erfc(-x / std::sqrt(2.0));
    const double step = (cdf - p) / (std::exp(-x * x / 2) / std::sqrt(2 * 3.141592653589793));
    x -= step;
    if (std::abs(step) < 1e-14) break;
  }
  return x;
}

// Point i (1, 2, ...) of a round Gaussian with rms sizes sr in x and y and
// sz in z: the radius from its cumulative distribution, the azimuth and z
// from the next two bases.
inline std::array<double, 3> round_gaussian_point(int i, double sr, double sz) {
  const double rad = sr * std::sqrt(-2 * std::log(1 - halton(i, 2)));
  const double phi = 2 * 3.141592653589793 * halton(i, 3);
  return {rad * std::cos(phi), rad * std::sin(phi), sz * normal_quantile(halton(i, 5))};
}

// Electric field [V/m] at (x, y, z) of q nC in a Gaussian of rms sizes
// (sx, sy, sz) at rest about the origin.  With 1/r = (2/sqrt(pi)) times the
// integral of exp(-r^2 u^2) over u > 0, the potential is that integral of
// the Gaussian smoothed by each exp(-r^2 u^2):
//   phi = k q (2/sqrt(pi)) int prod_i (1 + 2 s_i^2 u^2)^(-1/2)
//         exp(-sum_i x_i^2 u^2 / (1 + 2 s_i^2 u^2)) du,
// and E_i = -d phi / d x_i adds 2 x_i u^2 / (1 + 2 s_i^2 u^2) under the
// integral.  Simpson's rule on u = t / (s (1 - t)), t in [0, 1].
inline std::array<double, 3> gaussian_field(double x, double y, double z, double sx, double sy, double sz,
                                            double q) {
  const double k = 8.9875517873681764;  // 1e-9 / (4 pi eps0) [V m / nC]
  const double pos[3] = {x, y, z}, sig[3] = {sx, sy, sz};
  const double scale = 1 / std::min({sx, sy, sz});
  const int n = 20000;  // even
  std::array<double, 3> e{0, 0, 0};
  for (int m = 1; m < n; ++m) {
    const double t = static_cast<double>(m) / n, u = scale * t / (1 - t), du = scale / ((1 - t) * (1 - t));
    double prod = 1, arg = 0, a[3];
    for (int i = 0; i < 3; ++i) {
      a[i] = 1 + 2 * sig[i] * sig[i] * u * u;
      prod *= a[i];
      arg += pos[i] * pos[i] * u * u / a[i];
    }
    const double w = (m % 2 == 1 ? 4.0 : 2.0) / (3.0 * n) * du * std::exp(-arg) / std::sqrt(prod);
    for (int i = 0; i < 3; ++i) e[i] += w * 2 * pos[i] * u * u / a[i];
  }
  for (double& v : e) v *= k * q * 2 / std::sqrt(3.141592653589793);
  return e;
}

}  // namespace vorix::test
