// The particle-to-particle force against the projected one: one evaluation
// of a bunch deep in a long dipole, where both reach the steady state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "csr_bend_fixture.h"
#include "kalindor/forces/force1.h"
#include "kalindor/forces/subbunch.h"

namespace kalindor::testing {
namespace {

// csr_p_to_p on sphere sub-bunches of 5 um, free space.
void p_to_p_settings() {
  frccom.frctyp = frc_csr_p_to_p;
  frccom.frcshp = 2;
  frccom.sigma_long = frccom.sigma_rad = frccom.sigma_vert = 5e-6;
  frccom.rintmi = 1e-9;
  frccom.shield_max = 0.3;
}

// 200 quiet-start particles of a 1 nC, 5 GeV bunch with sigma_z = 50 um,
// 2 m into a bend of R = 10 m (beyond 3 L_o = 1.48 m), sub-bunches of 5 um:
// the force of the retarded fields of the sphere sub-bunches along the bunch
// equals the projected force of the same sub-bunch length within 5 % of its
// peak, and the steady-state profile of the bunch; its transverse part is
// as smooth along the bunch as the bunch itself.
TEST(Force2, AgreesWithTheProjectedForceInTheSteadyState) {
  const int n = 200;
  const double sigz = 50e-6;
  const auto z = quiet_offsets(n, sigz);
  const BendBunch bb{10.0, 3.0, momentum_of(5e9), 1e-9};
  fortio::Array<double, 2> f2({1, 3}, {1, n}), f1({1, 3}, {1, n});
  int err = 0;
  bb.build(z, 3.0);
  p_to_p_settings();
  ::testing::internal::CaptureStdout();
  force2(ptccom.xph, ptccom.iph, 0.0, f2, err);
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(err, 0);
  bb.build(z, 3.0);
  frccom.frctyp = frc_projected;
  frccom.sigma_long = 5e-6;
  force1(ptccom.xph, ptccom.iph, f1, err);
  ASSERT_EQ(err, 0);
  double peak = 0;
  for (int i = 1; i <= n; ++i) peak = std::max(peak, std::fabs(f1(1, i)));
  for (int i = 1; i <= n; ++i) EXPECT_NEAR(f2(1, i), f1(1, i), 0.05 * peak) << "s/sigma " << z[i - 1] / sigz;
  // The steady-state profile at s/sigma = -2 .. 2 (head positive), read at
  // the nearest particle.
  const double expect[5] = {-137.3e3, -510.0e3, -584.8e3, -62.5e3, 189.0e3};
  for (int k = 0; k < 5; ++k) {
    int best = 1;
    for (int i = 1; i <= n; ++i)
      if (std::fabs(z[i - 1] / sigz - (k - 2)) < std::fabs(z[best - 1] / sigz - (k - 2))) best = i;
    EXPECT_NEAR(f2(1, best) / e_per_mc, expect[k], 0.05 * 584.8e3) << "s/sigma " << k - 2;
  }
  // Neighbours along the bunch (by offset) feel nearly the same transverse
  // force: the self-field of a sub-bunch does not depend on where its
  // particle sits.
  std::vector<int> order(n);
  for (int i = 0; i < n; ++i) order[i] = i + 1;
  std::sort(order.begin(), order.end(), [&](int a, int b) { return z[a - 1] < z[b - 1]; });
  for (int k = n / 4; k + 1 < 3 * n / 4; ++k)
    EXPECT_NEAR(f2(2, order[k]), f2(2, order[k + 1]), 0.05 * peak) << "s/sigma " << z[order[k] - 1] / sigz;
}

// On the straight path before the bend only the space-charge field of the
// sub-bunches acts, which falls as 1/gamma^2 and the logarithm of gamma:
// doubling the energy leaves 0.24 to 0.30 of the longitudinal force (the
// projected kernel is 0 there).
TEST(Force2, SpaceChargeBeforeTheBendFallsWithTheEnergy) {
  const int n = 30;
  const auto z = quiet_offsets(n, 50e-6);
  double f[2][n + 1];
  for (int k = 0; k < 2; ++k) {
    const BendBunch bb{10.0, 3.0, momentum_of(k == 0 ? 50e6 : 100e6), 1e-9};
    bb.build(z, 0.5);
    p_to_p_settings();
    fortio::Array<double, 2> out({1, 3}, {1, n});
    int err = 0;
    ::testing::internal::CaptureStdout();
    force2(ptccom.xph, ptccom.iph, 0.0, out, err);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(err, 0);
    for (int i = 1; i <= n; ++i) f[k][i] = out(1, i);
  }
  // The particles a sigma or more from the centre, where the field is not
  // near its zero crossing.
  for (int i = 1; i <= n; ++i) {
    if (std::fabs(z[i - 1]) < 50e-6) continue;
    ASSERT_NE(f[0][i], 0);
    const double ratio = f[1][i] / f[0][i];
    EXPECT_GE(ratio, 0.24) << "s/sigma " << z[i - 1] / 50e-6;
    EXPECT_LE(ratio, 0.30) << "s/sigma " << z[i - 1] / 50e-6;
  }
}

// Shielding plates on six particles of the same bunch deep in the bend (a
// shielded evaluation costs one image sum per source and observer): plates
// at 100 mm leave the free-space force, nearer plates lower the mean
// longitudinal force strictly from 30 to 3 to 1 mm.
TEST(Force2, ShieldingPlates) {
  const int n = 6;
  const auto z = quiet_offsets(n, 50e-6);
  const BendBunch bb{10.0, 3.0, momentum_of(5e9), 1e-9};
  auto mean_f1 = [&](double shield) {
    bb.build(z, 3.0);
    p_to_p_settings();
    frccom.shield = shield;
    fortio::Array<double, 2> out({1, 3}, {1, n});
    int err = 0;
    ::testing::internal::CaptureStdout();
    force2(ptccom.xph, ptccom.iph, 0.0, out, err);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(err, 0) << shield;
    double m = 0;
    for (int i = 1; i <= n; ++i) m += out(1, i);
    return m / n;
  };
  const double free_space = mean_f1(0);
  ASSERT_NE(free_space, 0);
  EXPECT_NEAR(mean_f1(0.1), free_space, 0.01 * std::fabs(free_space));
  double last = 0;
  for (double h : {0.03, 0.003, 0.001}) {
    const double m = std::fabs(mean_f1(h));
    if (last != 0) { EXPECT_LT(m, last) << h; }
    last = m;
  }
}

}  // namespace
}  // namespace kalindor::testing
