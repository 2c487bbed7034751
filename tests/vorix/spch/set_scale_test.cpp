// The reuse of the ring-grid field by scaling: the exponents of the scaling
// laws and the stretching of the stored grid.
#include "vorix/spch/set_scale.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vorix/core/grid.h"
#include "vorix/core/scalefac.h"
#include "vorix/core/spch.h"
#include "vorix/core/state.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/input.h"
#include "vorix/core/store.h"
#include "ring_fixture.h"
#include "scale_decisions.h"

namespace vorix {
namespace {

TEST(SetScale, ExponentsOfTheAspectRatio) {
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

// The decisions of set_scale on a small bunch on the ring grid: what it
// computes, the step it leaves and the reuse count with its limit.
class Decisions : public ::testing::Test {
 protected:
  void SetUp() override {
    make_grid(4, 8);
    std::vector<test::StoreParticle> ps;
    for (int k = 0; k < 9; ++k) ps.push_back({0.1e-3 * (k % 3 + 1), 0, 0.5e-3 * k, 0, 0, 2, 0, -0.1});
    put_bunch(ps);
    test::scale_test_inputs();
    ini_set_scale();
  }
  // One decision at time t_run + dt with the bunch grown by the factor g;
  // true when it computed a field.
  bool step(double dt, double g = 1) {
    vector.t_run += dt;
    emitt.sigr *= g;
    emitt.sigz(0) *= g;
    const double before = spch.scale_time;
    const int count = scale_state.s_count;
    set_scale();
    return spch.scale_time != before || (count > 0 && scale_state.s_count == 0);
  }
};

TEST_F(Decisions, FirstCallComputesAndKeepsTheStep) {
  EXPECT_EQ(input.h_step, 1e-4);
  EXPECT_TRUE(step(0.001));
  EXPECT_NE(scalefac.gam0, 0);
  EXPECT_EQ(input.h_step, 1e-4);
  EXPECT_EQ(scale_state.max_count0, 3);
}

TEST_F(Decisions, TooFewParticlesComputeNothing) {
  contrl.l_few_part = true;
  EXPECT_FALSE(step(0.001));
  EXPECT_EQ(scalefac.gam0, 0);
}

TEST_F(Decisions, EmissionComputesEveryStepAtTheSmallestStep) {
  step(0.001);
  contrl.l_emission = true;
  input.h_step = 7e-3;
  EXPECT_TRUE(step(0.001, 1.001));
  EXPECT_EQ(input.h_step, 1e-4);
  EXPECT_EQ(scale_state.max_count0, 0);
}

// After emission the reuses between computations ramp up 0, 1, 2 ... to
// "MAX_COUNT" (3) for a bunch that grows slowly.
TEST_F(Decisions, ReusesRampUpAfterEmission) {
  step(0.001);
  contrl.l_emission = true;
  step(0.001);
  contrl.l_emission = false;
  std::string pattern;
  for (int k = 0; k < 14; ++k) pattern += step(0.001, 1.0001) ? 'C' : 'R';
  EXPECT_EQ(pattern, "CRCRRCRRRCRRRC");
  EXPECT_GT(input.h_step, 0);
}

TEST_F(Decisions, RequestsAndLostReferencesCompute) {
  step(0.001);
  contrl.l_new_field = true;
  EXPECT_TRUE(step(0.001, 1.0001));
  EXPECT_FALSE(contrl.l_new_field);
  EXPECT_EQ(input.h_step, std::min(1e-4, 5e-3));
  scalefac.q0 = 0;
  EXPECT_TRUE(step(0.001, 1.0001));
}

// A bunch that does not change keeps both factors at exactly 1: its bounds
// stay 0, so every decision computes, and the step it leaves is never 0.
TEST_F(Decisions, StaticBunchNeverGetsAZeroStep) {
  step(0.001);
  for (int k = 0; k < 4; ++k) {
    EXPECT_TRUE(step(1e-6));
    EXPECT_EQ(spch.er_scale, 1);
    EXPECT_GT(input.h_step, 0);
  }
  // At the very time of the last computation the rule would leave 0.
  step(0);
  EXPECT_EQ(input.h_step, input.h_min);
}

// The decision table on the ring grid.
const test::ScaleSolver ring_solver{
    "ring grid",
    [] { make_grid(4, 8); },
    "(1P,7E14.6,I10)",
    "  2.000000E-03  1.001000E+00  0.000000E+00  0.000000E+00  0.000000E+00  0.000000E+00  0.000000E+00         0",
    [] { return &scale_state.s_count; },
    [] { return &scale_state.max_count0; },
    [] { return &spch.scale_time; },
    [] { return scalefac.sigr0; }};

class RingScaleDecisions : public test::ScaleDecisions {};

TEST_P(RingScaleDecisions, StepsCountsAndCheckRows) {
  start(ring_solver);
  run(GetParam());
}

class RingScaleRow : public test::ScaleDecisions {};

TEST_F(RingScaleRow, UnwritableRowAsksToQuitWithoutAField) {
  start(ring_solver);
  unwritable_row(10);
}

INSTANTIATE_TEST_SUITE_P(Cases, RingScaleDecisions, ::testing::ValuesIn(test::scale_cases()), test::scale_case_name);

}  // namespace
}  // namespace vorix
