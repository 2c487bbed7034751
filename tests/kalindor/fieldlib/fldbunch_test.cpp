#include "kalindor/fieldlib/fldbunch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fld_fixture.h"
#include "kalindor/fieldlib/fldlib.h"

namespace kalindor::testing {
namespace {

constexpr double sqrt_2pi = 2.5066282746310002;

// lambda(tau) = lam * beta on the straight path, at s = 0 where t(s) = 0.
double lambda_at(double tau) {
  double lam = 0, dlam = 0;
  lamfun(0, tau, lam, dlam);
  return lam * StraightPath::beta();
}

// Simpson's rule on 20000 intervals of f over [a, b].
template <class F>
double simpson(F f, double a, double b) {
  const int n = 20000;
  const double h = (b - a) / n;
  double sum = f(a) + f(b);
  for (int i = 1; i < n; ++i) sum += (i % 2 ? 4 : 2) * f(a + i * h);
  return sum * h / 3;
}

TEST(LineDensity, CutGaussianHoldsTheChargeAndVanishesAtTheCut) {
  StraightPath::install(30);
  const double q0 = 1e-9, sig = 1e-12;
  lamini(q0, sig, 5);
  EXPECT_NEAR(simpson(lambda_at, -5 * sig, 5 * sig) / (q0 / c_light), 1, 1e-6);
  double lam = 1, dlam = 1;
  for (double tau : {-5 * sig, 5 * sig, 6 * sig}) {
    lamfun(0, tau, lam, dlam);
    EXPECT_EQ(lam, 0) << tau;
    EXPECT_EQ(dlam, 0) << tau;
  }
  // Just inside the cut, density and slope have fallen to nothing: both are
  // continuous there.
  const double peak = lambda_at(0);
  lamfun(0, 5 * sig * (1 - 1e-6), lam, dlam);
  EXPECT_LT(std::fabs(lam) / peak, 1e-12);
  EXPECT_LT(std::fabs(dlam) * sig / peak, 1e-6);
  // The density per unit length is the density per unit time over beta.
  lamfun(0, 0, lam, dlam);
  EXPECT_DOUBLE_EQ(lam, peak / StraightPath::beta());
}

TEST(LineDensity, UncutGaussian) {
  StraightPath::install(30);
  const double q0 = 2e-9, sig = 3e-12;
  lamini(q0, sig, 0);
  for (double u : {0.0, 1.0, -2.5, 7.0}) {
    const double expected = q0 / c_light / (sqrt_2pi * sig) * std::exp(-u * u / 2);
    EXPECT_NEAR(lambda_at(u * sig) / expected, 1, 1e-14) << u;
  }
  EXPECT_GT(lambda_at(12 * sig), 0);  // never cut
}

TEST(LineDensity, DerivativesInTimeAndAlongAConstantGammaPath) {
  StraightPath::install(30);
  const double sig = 1e-12;
  lamini(1e-9, sig, 5);
  const double beta = StraightPath::beta(), cb = c_light * beta;
  for (double t : {-3.1 * sig, -0.4 * sig, 1.7 * sig}) {
    double l[4], d[3];
    const double s = 1e-4;
    lamder(s, t, l[0], l[1], l[2], l[3], d[0], d[1], d[2]);
    // On a path of constant gamma only the retardation moves along s.
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(d[j], -l[j + 1] / cb, 1e-12 * std::fabs(l[j + 1] / cb)) << j;
    // Each time derivative against a central difference of the one before.
    const double h = 1e-4 * sig;
    double lp[4], lm[4], dd[3];
    lamder(s, t + h, lp[0], lp[1], lp[2], lp[3], dd[0], dd[1], dd[2]);
    lamder(s, t - h, lm[0], lm[1], lm[2], lm[3], dd[0], dd[1], dd[2]);
    for (int j = 0; j < 3; ++j) {
      const double scale = std::fabs(l[0]) / std::pow(sig, j + 1);
      EXPECT_NEAR((lp[j] - lm[j]) / (2 * h), l[j + 1], 1e-6 * scale) << j;
    }
    // lamfun agrees with lamder.
    double lam, dlam;
    lamfun(s, t, lam, dlam);
    EXPECT_DOUBLE_EQ(lam, l[0]);
    EXPECT_DOUBLE_EQ(dlam, l[1]);
  }
}

// A path along x whose gamma grows linearly, gamma = g0 + g1 s, with the
// reference passing s at t(s) = (sqrt(gamma^2 - 1) - sqrt(g0^2 - 1)) / (c g1),
// so that dt/ds = 1 / (beta c) everywhere.
constexpr double g0 = 5, g1 = 2000;
void accelerating_path(double s, int, Path11& rec) {
  rec.fill(0);
  const double g = g0 + g1 * s;
  rec[0] = (std::sqrt(g * g - 1) - std::sqrt(g0 * g0 - 1)) / (c_light * g1);
  rec[1] = g;
  rec[2] = s;
  rec[5] = 1;
}

TEST(LineDensity, DerivativeAlongAnAcceleratingPath) {
  fldhok.path = accelerating_path;
  const double sig = 1e-12;
  lamini(1e-9, sig, 5);
  const double s = 2e-4;
  double l[4], d[3];
  Path11 rec;
  double beta;
  pthget(s, 3, rec, beta);
  const double t_at = rec[0] + 0.8 * sig;
  lamder(s, t_at, l[0], l[1], l[2], l[3], d[0], d[1], d[2]);
  // d0 against a central difference of lambda/beta along s at fixed time.
  const double h = 1e-8;
  double lp, lm, dl;
  lamfun(s + h, t_at, lp, dl);
  lamfun(s - h, t_at, lm, dl);
  EXPECT_NEAR(d[0], (lp - lm) / (2 * h), 1e-5 * std::fabs(d[0]));
}

TEST(LineDensity, InfoAndStops) {
  StraightPath::install(30);
  lamini(1e-9, 1e-12, 5);
  const std::pair<const char*, double> infos[] = {
      {"sigmas", c_light * 1e-12}, {"sigmat", 1e-12}, {"t_length", 5e-12}, {"s_length", 5e-12 * c_light}};
  for (const auto& [action, expected] : infos) {
    double v = 0;
    lainfo(action, v);
    EXPECT_DOUBLE_EQ(v, expected) << action;
  }
  double v = 0;
  EXPECT_EQ(library_stop([&] { lainfo("length", v); }),
            " error in fldbunch/_lainfo: unknown action, action=\n length\n");
  EXPECT_EQ(library_stop([] { lamini(1e-9, 0, 5); }), " error in fld_bunch/lamini: sigmat.eq.0\n");
}

}  // namespace
}  // namespace kalindor::testing
