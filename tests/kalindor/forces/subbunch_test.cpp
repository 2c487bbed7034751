// GCC 12 reports overlapping copies inside std::string's operator+ and
// assignment where a text literal meets a string: a known false positive of
// the inlined library code, not of this file's.
#pragma GCC diagnostic ignored "-Wrestrict"
#include "kalindor/forces/subbunch.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../driver/lattice_fixture.h"
#include "kalindor/comm/comm.h"
#include "kalindor/fieldlib/fldcom.h"
#include "kalindor/forces/forces.h"
#include "../../support/test_scratch.h"

namespace kalindor::testing {
namespace {

constexpr double e_per_mc = 1.957047868709806e-06;

// A field of 1 V/m along the source's path in its own frame, no magnetic
// field: each source d pushes particle i by q_d along d's direction.
void along_the_source(double, const Vec3&, double, const Vec3&, Fld15& R) {
  R.fill(0);
  R[0] = 1;
}

// n electrons of 5 GeV on a straight line, particle i turned by 0.01 (i - 3)
// rad, charges 1e-12 i C; sub-bunches of 10 um.
void bunch_on_a_line(int n) {
  reset_state();
  drift(1);
  drift(2);
  bunch(n, 1e4);
  for (int i = 1; i <= n; ++i) {
    ptccom.xph(1, i) = 0.2 + 1e-4 * i;
    ptccom.xph(2, i) = 1e-5 * (i % 3);
    ptccom.xph(5, i) = 0.01 * (i - 3);
    ptccom.xph(7, i) = 1e-12 * i;
  }
  int err = 0;
  inila2(err);
  ASSERT_EQ(err, 0);
  frccom.frctyp = frc_csr_p_to_p;
  frccom.frcshp = 2;
  frccom.sigma_long = frccom.sigma_rad = frccom.sigma_vert = 1e-5;
  frccom.rintmi = 1e-9;
  frccom.shield_max = 0.3;
  fldhok.fldcal = along_the_source;
}

fortio::Array<double, 2> evaluate(int n, int& err) {
  fortio::Array<double, 2> f({1, 3}, {1, n});
  f.fill(-7);
  ::testing::internal::CaptureStdout();
  force2(ptccom.xph, ptccom.iph, 0.0, f, err);
  ::testing::internal::GetCapturedStdout();
  return f;
}

// Component 1 of particle i: the sources' pushes along its own direction.
double expected(int i, int n, int comp) {
  double s = 0;
  for (int d = 1; d <= n; ++d) {
    if (ptccom.source(d) == 0) continue;
    const double a = ptccom.xph(5, d) - ptccom.xph(5, i);
    s += ptccom.xph(7, d) * (comp == 1 ? std::cos(a) : std::sin(a));
  }
  return e_per_mc * s;
}

TEST(Force2, SumsEverySourceInTheParticlesFrame) {
  const int n = 6;
  bunch_on_a_line(n);
  ptccom.active(4) = 0;   // observed by none, still a source
  ptccom.source(2) = 0;   // observed, no source
  int err = 1;
  const auto f = evaluate(n, err);
  EXPECT_EQ(err, 0);
  for (int i = 1; i <= n; ++i) {
    const bool active = ptccom.active(i) != 0;
    EXPECT_NEAR(f(1, i), active ? expected(i, n, 1) : 0, 1e-24) << i;
    EXPECT_NEAR(f(2, i), active ? expected(i, n, 2) : 0, 1e-24) << i;
    EXPECT_EQ(f(3, i), 0) << i;
  }
  EXPECT_NE(f(2, 1), 0);
}

TEST(Force2, NoFieldSourceGivesZeroForces) {
  const int n = 4;
  bunch_on_a_line(n);
  for (int i = 1; i <= n; ++i) ptccom.source(i) = 0;
  int err = 1;
  const auto f = evaluate(n, err);
  EXPECT_EQ(err, 0);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(f(j, i), 0);
}

// With three processes, observation particle i of an active source falls to
// processor (i mod 3) + 1; every observation of an inactive source to
// processor 1.
TEST(Force2, ObservationParticlesSharedCyclically) {
  const int n = 7;
  for (int iproc = 1; iproc <= 3; ++iproc) {
    for (const bool inactive_source : {false, true}) {
      bunch_on_a_line(n);
      for (int i = 1; i <= n; ++i) ptccom.source(i) = i == 2;
      if (inactive_source) ptccom.active(2) = 0;
      cmpcom.nproc = 3;
      cmpcom.iproc = iproc;
      cmpcom.master = iproc == 1;
      int err = 1;
      const auto f = evaluate(n, err);
      for (int i = 1; i <= n; ++i) {
        const int owner = inactive_source ? 1 : i % 3 + 1;
        const bool mine = owner == iproc && ptccom.active(i) != 0;
        EXPECT_EQ(f(1, i) != 0, mine) << "processor " << iproc << " particle " << i << " " << inactive_source;
      }
    }
  }
}

TEST(Force2, ProgressLinesAndTestFile) {
  struct Case {
    int n;
    std::string lines;  // the d of each progress line
  };
  for (const Case& c : {Case{5, "1 5"}, Case{900, "1 100 200 300 400 500 600 700 800 900"}}) {
    bunch_on_a_line(c.n);
    for (int i = 2; i <= c.n; ++i) ptccom.source(i) = 0;
    fortio::Array<double, 2> f({1, 3}, {1, c.n});
    int err = 1;
    ::testing::internal::CaptureStdout();
    force2(ptccom.xph, ptccom.iph, 0.0, f, err);
    std::istringstream out(::testing::internal::GetCapturedStdout());
    std::string got, word;
    for (std::string line; std::getline(out, line);) {
      std::istringstream l(line);
      std::string isrc, eq;
      int d = 0;
      l >> isrc >> eq >> d;
      EXPECT_EQ(isrc, "isrc") << line;
      got += (got.empty() ? "" : " ") + std::to_string(d);
    }
    EXPECT_EQ(got, c.lines);
  }
  // With test output: the sub-bunch length and fc2.dat, one row a particle.
  const std::filesystem::path dir = test_scratch::folder() / "force2_fc2";
  std::filesystem::create_directories(dir);
  const auto here = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  bunch_on_a_line(3);
  frccom.ltest = true;
  fortio::Array<double, 2> f({1, 3}, {1, 3});
  int err = 1;
  ::testing::internal::CaptureStdout();
  force2(ptccom.xph, ptccom.iph, 0.0, f, err);
  const std::string out = ::testing::internal::GetCapturedStdout();
  std::filesystem::current_path(here);
  EXPECT_EQ(err, 0);
  EXPECT_NE(out.find(" ctsig ="), std::string::npos) << out;
  std::ifstream fc(dir / "fc2.dat");
  std::string row;
  int rows = 0;
  while (std::getline(fc, row)) {
    ++rows;
    EXPECT_EQ(row.size(), 56u) << row;
  }
  EXPECT_EQ(rows, 3);
}

// The exact field of a Gaussian charge q of rms sizes s[0..2] at rest, at
// the point (x, y, 0) beside its centre (V/m, components x and y): with
// 1/r = (2/sqrt(pi)) Int_0^inf exp(-r^2 u^2) du the potential is
//   (q / 4 pi eps0) (2/sqrt(pi)) Int_0^inf prod_i (1 + 2 u^2 s_i^2)^(-1/2)
//       exp(-u^2 x_i^2 / (1 + 2 u^2 s_i^2)) du,
// and E_i = -d phi/d x_i brings down 2 u^2 x_i / (1 + 2 u^2 s_i^2).  With
// u = k v/(1 - v), k = 1/|(x, y)|, the integrand is smooth on 0 < v < 1 and
// vanishes at both ends; Simpson's rule on 20000 pieces.
std::array<double, 2> gaussian_charge_field(double q, const std::array<double, 3>& s, double x, double y) {
  const double k = 1 / std::hypot(x, y);
  const int m = 20000;
  std::array<double, 2> sum{0, 0};
  for (int j = 1; j < m; ++j) {
    const double v = static_cast<double>(j) / m, u = k * v / (1 - v), du = k / ((1 - v) * (1 - v));
    const double u2 = u * u;
    const double ax = 1 + 2 * u2 * s[0] * s[0], ay = 1 + 2 * u2 * s[1] * s[1], az = 1 + 2 * u2 * s[2] * s[2];
    const double g = std::exp(-u2 * (x * x / ax + y * y / ay)) / std::sqrt(ax * ay * az) * du;
    const double w = j % 2 ? 4 : 2;
    sum[0] += w * g * 2 * u2 * x / ax;
    sum[1] += w * g * 2 * u2 * y / ay;
  }
  const double coulomb = 299792458.0 * 299792458.0 * 1e-7;  // 1 / 4 pi eps0
  const double f = coulomb * q * 2 / std::sqrt(pi) / (3.0 * m);
  return {f * sum[0], f * sum[1]};
}

// One ellipsoid sub-bunch of 1 pC (sigma_long 1 um, sigma_rad 2 um,
// sigma_vert 0.5 um) in a drift, and test particles beside its centre in the
// bending plane at 1 to 10 of its radial sizes.  Its field is that of the
// Gaussian charge, at rest in the frame moving with it, of sizes sigma_rad,
// sigma_vert and gamma sigma_long; a particle moving with the bunch feels
// E + v x B = E'/gamma across its direction.  Within 3 % of that field at
// 10 MeV/c and 1 GeV/c: the sub-bunch is wider than it is long, so beyond
// about 5 sigma_long its retarded source range no longer reaches the
// observer's projection, and its transverse profile must act there still.
// A sphere sub-bunch of 1 um follows its own Gaussian charge the same way.
// Measured: within 0.5 % (ellipsoid, 10 MeV/c) and 0.2 % (sphere); the thin
// line's field beyond the retardation range was 14 % low at 3 radial sizes.
TEST(Force2, EllipsoidSubBunchHasTheGaussianChargesField) {
  struct Case {
    const char* what;
    int shape;
    double momentum_ev, sig_rad, sig_vert;
  };
  const double q = 1e-12, sig_long = 1e-6;
  for (const Case& c : {Case{"ellipsoid", 3, 10e6, 2e-6, 0.5e-6}, Case{"ellipsoid", 3, 1e9, 2e-6, 0.5e-6},
                        Case{"sphere", 2, 10e6, 1e-6, 1e-6}}) {
    const double p = c.momentum_ev * e_per_mc, gamma = std::sqrt(1 + p * p);
    const int n = 11;
    reset_state();
    drift(1);
    drift(2);
    bunch(n, p);
    // The source first, then the test particles 1..10 radial sizes beside it.
    for (int i = 1; i <= n; ++i) {
      ptccom.xph(1, i) = 2;
      ptccom.xph(2, i) = (i - 1) * c.sig_rad;
      ptccom.xph(7, i) = i == 1 ? q : 0;
      ptccom.source(i) = i == 1;
    }
    int err = 0;
    inila2(err);
    ASSERT_EQ(err, 0);
    frccom.frctyp = frc_csr_p_to_p;
    frccom.frcshp = c.shape;
    frccom.sigma_long = sig_long;
    frccom.sigma_rad = c.sig_rad;
    frccom.sigma_vert = c.sig_vert;
    frccom.rintmi = 1e-12;
    frccom.shield_max = 0.3;
    err = 1;
    const auto f = evaluate(n, err);
    ASSERT_EQ(err, 0) << c.what;
    const std::array<double, 3> rest{c.sig_rad, c.sig_vert, gamma * sig_long};
    for (int k = 1; k <= 10; ++k) {
      const double ex = gaussian_charge_field(q, rest, k * c.sig_rad, 0)[0] / gamma * e_per_mc;
      EXPECT_NEAR(f(2, 1 + k), ex, 0.03 * ex) << c.what << " at " << c.momentum_ev << " eV/c, " << k << " radial sizes";
    }
  }
}

}  // namespace
}  // namespace kalindor::testing
