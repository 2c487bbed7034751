#include "vorix/wake/dipole.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "vorix/core/stop.h"
#include "vorix/wake/wake_kick.h"
#include "wake_fixture.h"

namespace vorix {
namespace {

// The kick [V] each particle received in x, y and z: K = dp E0 sign(q).
struct Kicks {
  std::vector<double> x, y, z;
};
double mean(const std::vector<double>& v) {
  double s = 0;
  for (double a : v) s += a;
  return s / static_cast<double>(v.size());
}
Kicks kick_all() {
  std::vector<double> p0[3];
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < input.n_part; ++k) p0[r].push_back(vector.pvec(4 + r, k));
  int i = -1;
  wake_kick(i);
  EXPECT_EQ(i, 1);
  Kicks out;
  const double e0 = konstanten.table(1, 1);
  std::vector<double>* dst[3] = {&out.x, &out.y, &out.z};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < input.n_part; ++k) {
      const double sign = vector.pvec(8, k) < 0 ? -1.0 : 1.0;
      dst[r]->push_back((vector.pvec(4 + r, k) - p0[r][static_cast<std::size_t>(k)]) * e0 * sign);
    }
  return out;
}
void offset_x(double x0) {
  for (int k = 0; k < input.n_part; ++k) vector.pvec(1, k) = x0;
}

constexpr double x0 = 1e-3, wp = 1e18, q = -1e-9, sigma = 1e-3;

// A wake linear in s behind the source, W'(s) = W' s, on a bunch offset by
// x0: the x-kick of a particle is x0 W' Q(z) with Q(z) the first moment of
// the charge ahead; its mean over the Gaussian is x0 W' Q sigma / sqrt(pi),
// at the centre x0 W' Q sigma / sqrt(2 pi).
TEST(DipoleWake, LinearWakeOnAnOffsetBunch) {
  testing::quantile_fixture("DIPOLE_METHOD_P", "p.wak", "2 0\n0 0\n1.0 1e18\n");
  offset_x(x0);
  const Kicks p = kick_all();
  EXPECT_NEAR(mean(p.x), x0 * wp * q * sigma / std::sqrt(M_PI), 564.19 * 3e-3);
  EXPECT_NEAR(p.x[10000], x0 * wp * q * sigma / std::sqrt(2 * M_PI), 398.94 * 3e-3);
  for (std::size_t k = 0; k < p.y.size(); ++k) ASSERT_EQ(p.y[k], 0.0);

  // The full model with a constant first table: its running integral is the
  // same linear wake, and the particle's own offset feels -x0 W' Q_ahead.
  testing::quantile_fixture("DIPOLE_METHOD_F", "f.wak", "2 0\n0 0\n0 0\n0 1e18\n1.0 1e18\n");
  offset_x(x0);
  const Kicks f = kick_all();
  for (std::size_t k = 0; k < f.x.size(); ++k) ASSERT_NEAR(f.x[k], p.x[k], 1e-12 * std::abs(p.x[k]) + 1e-12) << k;
  EXPECT_NEAR(mean(f.z), -x0 * x0 * wp * q / 2, 500.0 * 3e-3);
  for (std::size_t k = 0; k < f.y.size(); ++k) ASSERT_EQ(f.y[k], 0.0);
}

// The lumped terms of the full model on the bunch offset by x0, in the kick
// convention above (lambda the signed line charge, Q < 0): a point
// resistance R c delta(s) and inductance L c^2 delta'(s) of the longitudinal
// dipole wake give K_z = -x x0 (R c lambda(z) - L c^2 lambda'(z)), and the
// transverse kicks are their integrals along s (Panofsky-Wenzel):
// K_x = x0 (R c Q_ahead(z) + L c^2 lambda(z)).  Over the Gaussian:
// <K_x> = x0 R c Q / 2 and x0 L c^2 Q / (2 sqrt(pi) sigma); the inductance's
// head-tail slope <(z - <z>) K_z> = -x0^2 L c^2 Q / (4 sqrt(pi) sigma).
TEST(DipoleWake, ResistanceAndInductanceOnAnOffsetBunch) {
  constexpr double c = 299792458.0, r = 1e3, l = 1e-9;
  const double sp = std::sqrt(M_PI);
  struct Case {
    const char* what;
    const char* table;
    double kx, kz, corr;
  };
  for (const Case& k : {Case{"R", "0 0\n1e3 0\n0 0\n", x0 * r * c * q / 2, -x0 * x0 * r * c * q / (2 * sp * sigma), 0},
                        Case{"L", "0 0\n0 1e-9\n0 0\n", x0 * l * c * c * q / (2 * sp * sigma), 0,
                             -x0 * x0 * l * c * c * q / (4 * sp * sigma)}}) {
    testing::quantile_fixture("DIPOLE_METHOD_F", "rl.wak", k.table);
    wakefield.wk_smooth(1) = 1.0;
    wakefield.wk_n_bin(1) = 200;
    offset_x(x0);
    std::vector<double> z;
    for (int j = 0; j < input.n_part; ++j) z.push_back(vector.pvec(3, j));
    const Kicks f = kick_all();
    const double zm = mean(z);
    double corr = 0;
    for (std::size_t j = 0; j < z.size(); ++j) corr += (z[j] - zm) * f.z[j] / static_cast<double>(z.size());
    EXPECT_NEAR(mean(f.x), k.kx, 0.01 * std::abs(k.kx)) << k.what;
    const double kz_scale = x0 * x0 * r * c * std::abs(q) / (2 * sp * sigma);
    EXPECT_NEAR(mean(f.z), k.kz, 0.01 * kz_scale) << k.what;
    const double corr_scale = x0 * x0 * l * c * c * std::abs(q) / (4 * sp * sigma);
    EXPECT_NEAR(corr, k.corr, 0.01 * corr_scale) << k.what;
  }
}

// The routine itself on a small grid.
struct Grid {
  fortio::Array<double, 2> lambda, ypw;
  int nequi, n;
};
Grid small_grid(int nequi, int n) {
  Grid g;
  g.nequi = nequi;
  g.n = n;
  g.lambda.allocate(fortio::Bounds{1, nequi}, fortio::Bounds{1, 6});
  for (int i = 1; i <= nequi; ++i) {
    g.lambda(i, 1) = 1e-9 * (1 + i % 3);
    g.lambda(i, 2) = 1e-12 * (2 + i % 2);
    g.lambda(i, 3) = -1e-12 * (1 + i % 4);
  }
  g.ypw.allocate(fortio::Bounds{1, n}, fortio::Bounds{1, 3});
  for (int k = 1; k <= n; ++k) {
    g.ypw(k, 1) = 1e-3 * k;
    g.ypw(k, 2) = -2e-3 * k;
    g.ypw(k, 3) = 0.1 + 0.8 * (k - 1) / std::max(1, n - 1);
  }
  return g;
}

TEST(DipoleWake, EdgeCases) {
  testing::gaussian_bunch(10);
  struct Case {
    const char* what;
    const char* table;
    bool full;
    int nequi;
    bool zero_x, zero_z;
  };
  for (const Case& c : {
           Case{"P without rows", "0 0\n", false, 11, true, true},
           Case{"F with R only", "0 0\n2 0\n0 0\n", true, 11, false, false},
           Case{"F with L only", "0 0\n0 1e-9\n0 0\n", true, 11, false, false},
           Case{"F with C only", "0 0\n0 0\n1e-12 0\n", true, 11, false, false},
           Case{"F with C <= 0", "0 0\n0 0\n-1e-12 0\n", true, 11, true, true},
           Case{"two-point grid, L only", "0 0\n0 1e-9\n0 0\n", true, 2, false, true},
       }) {
    Grid g = small_grid(c.nequi, 6);
    g.ypw(6, 3) = 0.9;
    const std::string file = testing::scratch_file("e.wak", c.table);
    dipole_wake_z(0.0, 1.0, c.nequi, g.lambda, file, g.ypw, 6, 6, "undefined", c.full);
    bool x_zero = true, z_zero = true;
    for (int k = 1; k <= 6; ++k) {
      x_zero = x_zero && g.ypw(k, 1) == 0 && g.ypw(k, 2) == 0;
      z_zero = z_zero && g.ypw(k, 3) == 0;
    }
    EXPECT_EQ(x_zero, c.zero_x) << c.what;
    EXPECT_EQ(z_zero, c.zero_z) << c.what;
  }
  // Rows outside the sorted range come back (0, 0, 0); its ends are kicked.
  Grid g = small_grid(11, 4);
  g.ypw(4, 3) = 0.95;  // a particle of negative status beyond the range
  g.ypw(3, 3) = 0.02;  // and one before it
  const std::string file = testing::scratch_file("r.wak", "0 0\n2 0\n1e-12 0\n");
  dipole_wake_z(0.0, 1.0, 11, g.lambda, file, g.ypw, 4, 2, "undefined", true);
  for (int k = 3; k <= 4; ++k)
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(g.ypw(k, c), 0.0) << k;
  EXPECT_NE(g.ypw(1, 1), 0.0);
  EXPECT_NE(g.ypw(2, 3), 0.0);
}

// The test file: one row per grid point of the bunch range, eight values of
// E15.8 with one blank between them.
TEST(DipoleWake, TestFileRows) {
  testing::gaussian_bunch(10);
  Grid g = small_grid(11, 3);
  g.lambda(2, 2) = 1.2345678e-101;
  const std::string file = testing::scratch_file("t.wak", "0 0\n2 0\n1e-12 0\n");
  const std::string test = testing::scratch_file("t.out", "old text that must go\n");
  dipole_wake_z(0.0, 1.0, 11, g.lambda, file, g.ypw, 3, 3, test, true);
  std::ifstream in(test);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // z from 0.1 to 0.9: grid points 2 to 11.
  ASSERT_EQ(lines.size(), 10u);
  for (const std::string& l : lines) EXPECT_EQ(l.size(), 8u * 15 + 7) << l;
  EXPECT_EQ(lines[0].substr(0, 15), " 0.10000000E+00");
  EXPECT_EQ(lines[0].substr(32, 15), " 0.12345678-100");
}

}  // namespace
}  // namespace vorix
