// A bunch on the reference path of a long dipole: drift, bend, drift, with
// the particles placed on the arc by their path offsets.
#pragma once

#include <cmath>
#include <vector>

#include "../driver/lattice_fixture.h"
#include "kalindor/motion/geometry.h"
#include "kalindor/forces/forces.h"

namespace kalindor::testing {

inline constexpr double e_per_mc = 1.957047868709806e-06;  // field V/m -> force units
inline constexpr double mc2_ev = 510973.7048278002;

// The standard normal quantile, by Newton steps on erfc.
inline double normal_quantile(double p) {
  double x = 0;
  for (int it = 0; it < 60; ++it) {
    const double f = 0.5 * std::erfc(-x / std::sqrt(2.0)) - p;
    const double d = std::exp(-0.5 * x * x) / std::sqrt(2 * pi);
    const double step = f / d;
    x -= step;
    if (std::fabs(step) < 1e-14) break;
  }
  return x;
}

// Quiet-start Gaussian offsets sigma * quantile((i - 0.5)/n), with 0 first so
// that particle 1 sits at the bunch centre.
inline std::vector<double> quiet_offsets(int n, double sigma) {
  std::vector<double> z(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) z[static_cast<std::size_t>(i - 1)] = sigma * normal_quantile((i - 0.5) / n);
  // The centre particle first.
  const int mid = n / 2;
  std::swap(z[0], z[static_cast<std::size_t>(mid)]);
  z[0] = n % 2 ? 0.0 : z[0];
  return z;
}

// A drift of 1 m, a bend of radius r and length lb, a drift of 1 m; the bunch
// of n particles of total charge q with momentum p (m_e c), its offsets z
// along the path from the path point at s_obs (path coordinate from the start
// of the lattice).
struct BendBunch {
  double r, lb, p, q;
  void build(const std::vector<double>& z, double s_obs) const {
    reset_state();
    drift(1.0);
    bend(r, lb);
    drift(1.0);
    const int n = static_cast<int>(z.size());
    bunch(n, p);
    const auto& b = latcom.fbd;
    const double px = b(1, 1), py = b(2, 1), tx = b(3, 1), ty = b(4, 1);
    const double sgn = r > 0 ? 1 : -1, rr = std::fabs(r);
    const double nx = sgn * ty, ny = -sgn * tx;  // towards the centre of the arc
    for (int i = 1; i <= n; ++i) {
      const double u = s_obs + z[static_cast<std::size_t>(i - 1)] - b(7, 1);
      const double a = u / rr;
      double x, y, ang;
      if (u <= 0) {
        x = px + u * tx;
        y = py + u * ty;
        ang = std::atan2(ty, tx);
      } else {
        x = px + rr * std::sin(a) * tx + rr * (1 - std::cos(a)) * nx;
        y = py + rr * std::sin(a) * ty + rr * (1 - std::cos(a)) * ny;
        ang = std::atan2(std::cos(a) * ty + std::sin(a) * ny, std::cos(a) * tx + std::sin(a) * nx);
      }
      ptccom.xph(1, i) = x;
      ptccom.xph(2, i) = y;
      ptccom.xph(5, i) = ang;
      ptccom.xph(7, i) = q / n;
    }
    int err = 0;
    inila2(err);
  }
};

// Momentum (m_e c) of an electron of total energy e_ev.
inline double momentum_of(double e_ev) {
  const double g = e_ev / mc2_ev;
  return std::sqrt(g * g - 1);
}

}  // namespace kalindor::testing
