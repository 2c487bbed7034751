// The reuse of the ring-grid field by scaling: the exponents of the scaling
// laws and the stretching of the stored grid.
#include "vorix/spch/set_scale.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vorix/core/grid.h"
#include "vorix/core/scalefac.h"
#include "vorix/core/spch.h"
#include "vorix/core/state.h"

namespace vorix {
namespace {

TEST(SetScale, ExponentsOfTheAspectRatio) {
  reset_state();
  fit_exponents(1);
  // A = 1 takes the branch of short bunches: exp(-((1 + 0.163)/1.16)^2) with
  // the single-precision constants.
  EXPECT_NEAR(scalefac.nr_z, 0.36598, 1e-5);
  EXPECT_EQ(scalefac.a_ratio, 1);
  fit_exponents(0.1);
  EXPECT_EQ(scalefac.nr_z, 0);  // 1/A = 10
  // The fit meets the constants of long bunches at A = 50.
  fit_exponents(50 - 1e-9);
  const Scalefac below = scalefac;
  fit_exponents(50);
  EXPECT_EQ(scalefac.nr_gam, 0);
  EXPECT_EQ(scalefac.nr_r, 1);
  EXPECT_EQ(scalefac.nz_r, 0);
  EXPECT_NEAR(below.nr_gam, 0, 1e-12);
  EXPECT_NEAR(below.nz_gamz, scalefac.nz_gamz, 1e-11);  // 1.9 exp(-0.55 A) at A = 50 is 2e-12
  EXPECT_NEAR(below.nz_r, 0, 1e-12);
  EXPECT_NEAR(below.nr_r, 1, 1e-12);
  EXPECT_NEAR(below.nr_z, scalefac.nr_z, 1e-12);
  EXPECT_EQ(scalefac.nz_gamz, static_cast<double>(1.9f));
}

// The stretched grid: a cubic piece c1 + c2 z + c3 z^2 + c4 z^3 of the field
// stretched by az gives at az z what it gave at z; the radial rows scale with
// their powers of ar.
TEST(SetScale, StretchingFollowsTheBunch) {
  reset_state();
  Grid& g = grid;
  g.nrad = 2;
  g.nlong = 2;
  g.z_front = 0.01;
  g.z_back = -0.02;
  Spch& s = spch;
  const fortio::Bounds r{1, 4}, z{-2, 4};
  s.c_er.allocate(fortio::Bounds{1, 4}, r, z);
  s.c_ez.allocate(fortio::Bounds{1, 4}, r, z);
  s.z_binc.allocate(fortio::Bounds{1, 6}, fortio::Bounds{-3, 4});
  s.r_binc.allocate(fortio::Bounds{1, 6}, fortio::Bounds{0, 4});
  for (int j = -2; j <= 4; ++j)
    for (int i = 1; i <= 4; ++i)
      for (int k = 1; k <= 4; ++k) s.c_er(k, i, j) = s.c_ez(k, i, j) = 0.3 * k - 0.1 * i + 0.05 * j;
  for (int j = 0; j <= 4; ++j)
    for (int k = 1; k <= 6; ++k) s.r_binc(k, j) = 1 + k + j;
  const double az = 1.07, ar = 0.96, zp = 0.0042;
  auto cubic = [&](int i, int j, double x) {
    return s.c_er(1, i, j) + s.c_er(2, i, j) * x + s.c_er(3, i, j) * x * x + s.c_er(4, i, j) * x * x * x;
  };
  const double before = cubic(2, 1, zp);
  const Spch old = s;
  stretch_grid(ar, az);
  EXPECT_NEAR(cubic(2, 1, az * zp), before, 1e-14);
  EXPECT_DOUBLE_EQ(g.z_front, 0.01 * az);
  EXPECT_DOUBLE_EQ(g.z_back, -0.02 * az);
  for (int j = 1; j <= 4; ++j) {
    EXPECT_DOUBLE_EQ(s.r_binc(1, j), old.r_binc(1, j) * ar);
    EXPECT_DOUBLE_EQ(s.r_binc(3, j), old.r_binc(3, j) * ar);
    EXPECT_DOUBLE_EQ(s.r_binc(4, j), old.r_binc(4, j) * ar * ar * ar);
    EXPECT_DOUBLE_EQ(s.r_binc(5, j), old.r_binc(5, j) * ar * ar);
    EXPECT_DOUBLE_EQ(s.r_binc(6, j), old.r_binc(6, j) * ar * ar * ar);
  }
  EXPECT_DOUBLE_EQ(s.r_binc(1, 0), old.r_binc(1, 0) * ar);
  EXPECT_EQ(s.r_binc(2, 0), old.r_binc(2, 0));
}

}  // namespace
}  // namespace vorix
