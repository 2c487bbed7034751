#include <gtest/gtest.h>

#include <cmath>

#include "fld_fixture.h"
#include "kalindor/fieldlib/fldbunch.h"
#include "kalindor/fieldlib/fldeval.h"
#include "kalindor/fieldlib/fldint.h"

namespace kalindor::testing {
namespace {

constexpr double coulomb = 8987551787.366543;
constexpr double sqrt_2pi = 2.5066282746310002;

// A Gaussian bunch of 1 C, sigma_z = 50 um, cut at 5 sigma, on a straight
// path at gamma 9785.
void straight_bunch(double gamma = 9785, double sigz = 50e-6) {
  reset_state();
  StraightPath::install(gamma);
  valid_settings();
  finit("sigmat", sigz / (StraightPath::beta() * c_light));
  lamini(1, sigz / (StraightPath::beta() * c_light), 5);
  pthinv();
}

// 1 mm off the path at the bunch centre the line charge's field is
// 2 lambda(0) / (4 pi eps0 r) = 1.434e17 V/m, its magnetic field beta times
// that; quantities 1-3 hold E + beta_p t_p x cB, which for a tangent along
// the line is E / gamma^2, so that the force E + beta n x cB follows from
// them and the reference's motion.
TEST(StraightLine, FieldOfTheBunchCentreIsTheLineChargesField) {
  const double sigz = 50e-6, r0 = 1e-3, gamma = 9785;
  straight_bunch(gamma, sigz);
  Fld15 R;
  const Vec3 t_p{1, 0, 0};
  fldlin(0, {0, r0, 0}, gamma, t_p, R, 0);
  const double er = 2 * (1 / (sqrt_2pi * sigz)) * coulomb / r0;
  const double beta = StraightPath::beta();
  EXPECT_NEAR(R[5], beta * er, 1e-3 * er);
  EXPECT_NEAR(R[1], er / (gamma * gamma), 1e-3 * er / (gamma * gamma));
  // No longitudinal field at the centre of a symmetric bunch.
  EXPECT_NEAR(R[0], 0, 1e-4 * er / (gamma * gamma));
  EXPECT_EQ(R[2], 0);
  EXPECT_EQ(R[3], 0);
  // The potential of the line, and the vector potential along it.
  EXPECT_GT(R[6], 0);
  EXPECT_NEAR(R[7], beta / c_light * R[6], 1e-12 * R[6] / c_light);
}

// The images of a straight line summed at every node equal the same images
// evaluated one by one, off the mid-plane and in it, where the vertical
// field and cB_x, cB_y vanish.
TEST(StraightLine, ImagesSummedAtOnceEqualThemOneByOne) {
  const double hc = 0.01, hmax = 0.05, gamma = 200;
  for (const double z : {2e-4, 0.0}) {
    straight_bunch(gamma, 1e-3);
    const Vec3 r{0.05, 3e-3, z}, t_p{1, 0, 0};
    const int n = static_cast<int>(hmax / hc) + 1;
    Fld15 sum{}, one;
    for (int j = 1; j <= n; ++j) {
      const double w = (j % 2 ? -1 : 1) * std::cos(1.5707963267948966 * j * hc / hmax);
      for (const double side : {-1.0, 1.0}) {
        fldlin(0, {r[0], r[1], r[2] + side * j * hc}, gamma, t_p, one, 0);
        for (int q = 0; q < 14; ++q) sum[q] += w * one[q];
      }
    }
    Fld15 all;
    fldlmi(0, r, gamma, t_p, all, 0, 1, n, hc, hmax);
    double scale = 0;
    for (int q = 0; q < 6; ++q) scale = std::fmax(scale, std::fabs(sum[q]));
    for (int q = 0; q < 14; ++q) EXPECT_NEAR(all[q], sum[q], 1e-4 * std::fmax(std::fabs(sum[q]), q < 6 ? scale : 0)) << q << " z " << z;
    if (z == 0) {
      EXPECT_EQ(all[2], 0);
      EXPECT_EQ(all[3], 0);
      EXPECT_EQ(all[4], 0);
    }
  }
}

}  // namespace
}  // namespace kalindor::testing

namespace kalindor::testing {
namespace {

// On a straight path the curved-path integration of one line charge gives
// the field of the rigidly moving bunch: the sum of uniformly moving charges,
// each with E = q R / (gamma^2 D^3), D^2 = x^2 + rho^2 / gamma^2, and
// cB = beta x E, at points some sigma off the path (closer in, the integral
// needs the near-field expansion).
TEST(CurvedPath, StraightPathGivesTheMovingBunchsField) {
  const double sigz = 1e-3;
  for (const double gamma : {10.0, 1000.0}) {
    for (const double y : {5e-3, 2e-2}) {
      straight_bunch(gamma, sigz);
      finit("method", 0);
      const double x0 = 0.4e-3;
      const Vec3 r{x0, y, 0}, t_p{1, 0, 0};
      fldprj(r, fldcom.slow, fldcom.shigh, 1e-16);
      Fld15 curved;
      pthinv();
      fldcrv(0, r, gamma, t_p, curved, 0);
      // Simpson's rule over the bunch's present positions.
      const int n = 200000;
      const double len = 5 * sigz, beta = StraightPath::beta();
      double ey = 0;
      for (int i = 0; i <= n; ++i) {
        const double xs = -len + 2 * len * i / n, dx = x0 - xs;
        const double lam = std::exp(-xs * xs / (2 * sigz * sigz)) / (sqrt_2pi * sigz);
        const double d = std::sqrt(dx * dx + y * y / (gamma * gamma));
        ey += (i == 0 || i == n ? 1 : i % 2 ? 4 : 2) * lam * y / (gamma * gamma * d * d * d);
      }
      ey *= coulomb * 2 * len / n / 3;
      EXPECT_NEAR(curved[5], beta * ey, 1e-4 * ey) << "gamma " << gamma << " y " << y;
      // Quantities 1-3: E + beta t_p x cB.
      EXPECT_NEAR(curved[1], ey - beta * curved[5], 1e-4 * ey) << "gamma " << gamma << " y " << y;
    }
  }
}

// The shielding images: none for hc 0 or hc >= hmax; for hmax 0.5 and
// hc 0.1 six pairs with alternating signs and tapered weights, which on a
// straight path add up as the straight lines one by one; in the mid-plane
// with zsymmetry the images' vertical field and cB_x, cB_y vanish.
TEST(Images, SixTaperedPairsOnAStraightPath) {
  const double gamma = 100;
  for (const double z : {1e-3, 0.0}) {
    straight_bunch(gamma, 1e-3);
    finit("method", 0);
    const Vec3 r{0.4e-3, 5e-3, z}, t_p{1, 0, 0};
    fldprj(r, fldcom.slow, fldcom.shigh, 1e-16);
    Fld15 own, none, with;
    fldcal(0, r, gamma, t_p, own, 0, 0.5, true);
    fldcal(0, r, gamma, t_p, none, 0.5, 0.5, true);
    EXPECT_EQ(none, own);
    fldcal(0, r, gamma, t_p, with, 0.1, 0.5, true);
    Fld15 sum = own, one;
    for (int j = 1; j <= 6; ++j) {
      const double w = (j % 2 ? -1 : 1) * std::cos(1.5707963267948966 * j * 0.1 / 0.5);
      for (const double side : {-1.0, 1.0}) {
        fldlin(0, {r[0], r[1], r[2] + side * j * 0.1}, gamma, t_p, one, 0);
        for (int q = 0; q < 14; ++q) sum[q] += w * one[q];
      }
    }
    for (int q : {1, 5, 6})
      EXPECT_NEAR(with[q], sum[q], 2e-3 * std::fabs(sum[q])) << "quantity " << q + 1 << " z " << z;
    EXPECT_NE(with[1], own[1]);
    if (z == 0) {
      // Only the bunch's own line has a vertical field here, and it has none
      // in the mid-plane either.
      EXPECT_NEAR(with[2], own[2], 1e-12 * std::fabs(own[1]));
      EXPECT_NEAR(with[3], own[3], 1e-12 * std::fabs(own[5]));
    }
  }
}

// A bunch cut so far out that the point table cannot hold its range stops
// the process, naming the estimate and the table size.
TEST(PointTable, CapacityEstimateAbove9999Stops) {
  straight_bunch(100, 1e-3);
  const Vec3 r{0, 5e-3, 0}, t_p{1, 0, 0};
  fldprj(r, fldcom.slow, fldcom.shigh, 1e-16);
  const double cs = c_light * fldcom.sigmat;
  f12ini(0, r, fldcom.slow - fldcom.rintma, 5 * cs + fldcom.shigh, 5.1 * fldcom.sigmat, 0, cs / 20);
  fldexp(0, r, 100, t_p, fldcom.sigmat, 5, 1e-4);
  fldcom.xnsigt = 5000;
  const std::string out = library_stop([&] { pnttab(0, r); });
  EXPECT_TRUE(has_line(out, "ipp.ge.maxpnt")) << out;
  EXPECT_NE(out.find("ipp,maxpnt="), std::string::npos) << out;
  EXPECT_NE(out.find("10000"), std::string::npos) << out;
}

}  // namespace
}  // namespace kalindor::testing
