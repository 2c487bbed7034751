#include "kalindor/forces/force1.h"

#include <gtest/gtest.h>

#include <cmath>

#include "csr_bend_fixture.h"

namespace kalindor::testing {
namespace {

// Steady-state CSR of a Gaussian bunch in a long dipole: 1 nC, 5 GeV,
// sigma_z = 50 um, R = 10 m, observed 2 m into a 3 m bend (beyond 3 L_o,
// L_o = (24 sigma R^2)^(1/3) = 0.493 m), sub-bunch length 0.1 sigma_z.  The
// field is -A (2/3^(1/3)) G(s/sigma) with A = 1.0512 MeV/m; with the smear
// of 0.1 sigma its mean over the bunch is -0.3493 A and its rms 0.2438 A.
struct SteadyBend : ::testing::Test {
  static constexpr double sigz = 50e-6;
  static constexpr int n = 20000;
  std::vector<double> z = quiet_offsets(n, sigz);
  fortio::Array<double, 2> f{{1, 3}, {1, n}};

  void evaluate(double charge = 1e-9, double sigma = sigz, double r = 10.0, double energy = 5e9) {
    // The bend and the depth of observation grow with R (L_o grows as R^(2/3)).
    BendBunch bb{r, 0.3 * r, momentum_of(energy), charge};
    const double scale = sigma / sigz;
    std::vector<double> zz(z);
    for (double& v : zz) v *= scale;
    bb.build(zz, 1.0 + 2.0 * r / 10.0);
    frccom.sigma_long = 0.1 * sigma;
    int err = 0;
    force1(ptccom.xph, ptccom.iph, f, err);
    ASSERT_EQ(err, 0);
  }
  double mean() const {
    double m = 0;
    for (int i = 1; i <= n; ++i) m += f(1, i) / e_per_mc;
    return m / n;
  }
  double rms() const {
    const double m = mean();
    double s = 0;
    for (int i = 1; i <= n; ++i) s += (f(1, i) / e_per_mc - m) * (f(1, i) / e_per_mc - m);
    return std::sqrt(s / n);
  }
};

TEST_F(SteadyBend, FieldAlongTheBunchMatchesTheSteadyStateProfile) {
  evaluate();
  EXPECT_NEAR(mean(), -367.2e3, 0.02 * 367.2e3);
  EXPECT_NEAR(rms(), 256.3e3, 0.03 * 256.3e3);
  // Mean relative energy change per metre.
  EXPECT_NEAR(mean() / 5e9, -7.34e-5, 0.03 * 7.34e-5);
  // The profile at s/sigma = -2 .. 2 (head positive), read between the
  // nearest particles.
  const double s_sig[5] = {-2, -1, 0, 1, 2};
  const double expect[5] = {-137.3e3, -510.0e3, -584.8e3, -62.5e3, 189.0e3};
  for (int k = 0; k < 5; ++k) {
    double best = 1e9, val = 0;
    for (int i = 1; i <= n; ++i)
      if (std::fabs(z[i - 1] / sigz - s_sig[k]) < best) {
        best = std::fabs(z[i - 1] / sigz - s_sig[k]);
        val = f(1, i) / e_per_mc;
      }
    EXPECT_NEAR(val, expect[k], 20e3) << "s/sigma = " << s_sig[k];
  }
  // The field changes sign near s = +1.13 sigma: negative at 1.05 sigma,
  // positive at 1.21 sigma.
  for (int i = 1; i <= n; ++i) {
    const double u = z[i - 1] / sigz;
    if (u > 1.0 && u < 1.05) {
      EXPECT_LT(f(1, i), 0) << u;
    }
    if (u > 1.21 && u < 1.3) {
      EXPECT_GT(f(1, i), 0) << u;
    }
  }
}

// One evaluation scales as the closed form does: linear in the charge, sign
// sigma^(-4/3) and R^(-2/3), and independent of the energy in the
// ultrarelativistic limit.
TEST_F(SteadyBend, Scalings) {
  evaluate();
  std::vector<double> base(n);
  for (int i = 1; i <= n; ++i) base[i - 1] = f(1, i);
  const double m0 = mean();
  evaluate(2e-9);
  double worst = 0;
  for (int i = 1; i <= n; ++i) worst = std::max(worst, std::fabs(f(1, i) - 2 * base[i - 1]));
  EXPECT_LT(worst, 1e-12 * 2 * std::fabs(m0) * e_per_mc + 1e-300);
  evaluate(1e-9, 2 * sigz);
  EXPECT_NEAR(mean() / m0, 0.397, 0.02 * 0.397);
  evaluate(1e-9, sigz, 80.0);
  EXPECT_NEAR(mean() / m0, 0.25, 0.02 * 0.25);
  evaluate(1e-9, sigz, 10.0, 1e9);
  EXPECT_NEAR(mean() / m0, 1.0, 0.01);
}

}  // namespace
}  // namespace kalindor::testing
