#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cavity_deck.h"
#include "vorix/core/cavity.h"
#include "vorix/core/scan.h"
#include "vorix/fields/cavity.h"
#include "vorix/fields/travelling_wave.h"

namespace vorix::test {
namespace {

constexpr double c_light = 0.299792458;  // m/ns

// One record of a taper table.
struct TaperRow {
  double z, beta, af, ab;
};

class Taper : public CavityDeck {
 protected:
  // Cavity 1 from a taper table of n + 1 equidistant points over [z0, z1].
  static void taper(double z0, double z1, int n, const std::function<TaperRow(double)>& f, double ghz = 1.3,
                    double maxe = 10, const std::string& name = "TAPER_1.dat") {
    std::ofstream out(name);
    out.precision(17);
    for (int k = 0; k <= n; ++k) {
      const TaperRow r = f(z0 + (z1 - z0) * k / n);
      out << r.z << " " << r.beta << " " << r.af << " " << r.ab << "\n";
    }
    text_file(1, name);
    cavity.nue(1) = ghz;
    cavity.maxe(1) = maxe;
  }
  static void field(double x, double y, double z, double t, double* f) {
    int j = 0;
    getem(x, y, z, f[0], f[1], f[2], f[3], f[4], f[5], t, j);
    ASSERT_EQ(j, 1);
  }
  static std::function<TaperRow(double)> constant(double beta, double af, double ab) {
    return [=](double z) { return TaperRow{z, beta, af, ab}; };
  }
  // dEz/dz + (1/r) d(r Er)/dr at r = 1 cm in the plane x = 0, by central
  // differences: 0 in vacuum (Gauss's law).
  static double divergence(double z, double t) {
    const double d = 1e-5;
    double a[6], b[6], p[6], q[6];
    field(0, 0.01, z - d, t, a);
    field(0, 0.01, z + d, t, b);
    field(0, 0.01 - d, z, t, p);
    field(0, 0.01 + d, z, t, q);
    return (b[2] - a[2]) / (2 * d) + ((0.01 + d) * q[1] - (0.01 - d) * p[1]) / (2 * d * 0.01);
  }
};

// A constant phase velocity gives a wave of constant wave number; the
// summary names the slowest and fastest points.
TEST_F(Taper, ConstantBetaPhase) {
  taper(0.1, 0.6, 50, constant(0.5, 1, 0));
  cavity.c_pos(1) = 0.2;
  const std::string out = run();
  ASSERT_FALSE(stopped) << out;
  ASSERT_EQ(cavity.n_points(1), 51);
  const double w = cavity.omega(1);
  for (int j = 1; j <= 51; ++j) {
    EXPECT_NEAR(col(j, 1), 0.3 + 0.5 * (j - 1) / 50, 1e-12);
    EXPECT_NEAR(col(j, 4), w * (col(j, 1) - 0.3) / (0.5 * c_light), 1e-9) << j;
  }
  EXPECT_TRUE(contains(out, "     minimum phase velocity               0.5000     1/c\n"
                            "     at                                   0.3000     m\n"
                            "     maximum phase velocity               0.5000     1/c\n"
                            "     at                                   0.3000     m\n\n"))
      << out;
}

// The largest and smallest |beta| keep their sign in the summary.
TEST_F(Taper, PhaseVelocitySummary) {
  taper(0, 0.4, 4, [](double z) { return TaperRow{z, z == 0.1 ? -0.9 : (z > 0.25 && z < 0.35 ? 0.2 : 0.5), 1, 0}; });
  const std::string out = run();
  ASSERT_FALSE(stopped) << out;
  EXPECT_TRUE(contains(out, "     minimum phase velocity               0.2000     1/c\n"
                            "     at                                   0.3000     m\n"
                            "     maximum phase velocity              -0.9000     1/c\n"
                            "     at                                   0.1000     m\n"))
      << out;
}

// beta = 1, a forward wave only: a particle at c on crest sees MAXE all
// along, a gain of MAXE * L; the scan phase is the forward phase there.
TEST_F(Taper, OnCrestGain) {
  taper(0, 1.5, 30, constant(1, 1, 0));
  cavity.phi(1) = 90;
  run();
  ASSERT_FALSE(stopped);
  const int n = 15000;
  const double h = 1.5 / n;
  double sum = 0;
  for (int k = 0; k < n; ++k) {
    const double z = (k + 0.5) * h;
    double f[6];
    field(0, 0, z, z / c_light, f);
    sum += f[2] * h;
  }
  EXPECT_NEAR(sum * 1e-6, 10 * 1.5, 1e-4 * 15);
  EXPECT_NEAR(scan.phi_end, 90, 1e-6);
}

// A slow wave of constant beta against its closed form, forward and
// backward parts: Ez = E I0(kr r) sin(th -+ psi), Er = +-(k/kr) E I1(kr r)
// cos(th -+ psi), cB_theta = beta Er of each; the forward wave alone has
// div E = 0.  On the axis only ez is left.
TEST_F(Taper, SlowWaveField) {
  const double beta = 0.6;
  taper(0, 0.5, 100, constant(beta, 1, 0.4));
  cavity.bf_ratio(1) = 0.5;
  run();
  ASSERT_FALSE(stopped);
  const double w = cavity.omega(1), k = w / (beta * c_light), kr = w / c_light * std::sqrt(1 / (beta * beta) - 1);
  const double x = 0.004, y = -0.003, r = 0.005, z = 0.2137, t = 0.37;
  double f[6];
  field(x, y, z, t, f);
  const double th = w * t, psi = k * z, ab = 0.2;
  const double i0 = std::cyl_bessel_i(0.0, kr * r), i1 = std::cyl_bessel_i(1.0, kr * r);
  const double ez = 1e7 * i0 * (ab * std::sin(th + psi) + std::sin(th - psi));
  const double er = k / kr * 1e7 * i1 * (std::cos(th - psi) - ab * std::cos(th + psi));
  const double cb = beta * k / kr * 1e7 * i1 * (std::cos(th - psi) + ab * std::cos(th + psi));
  EXPECT_NEAR(f[2], ez, 1e-6 * 1e7);
  EXPECT_NEAR(f[0], er * x / r, 1e-6 * 1e7);
  EXPECT_NEAR(f[1], er * y / r, 1e-6 * 1e7);
  EXPECT_NEAR(f[3], -cb * y / r, 1e-6 * 1e7);
  EXPECT_NEAR(f[4], cb * x / r, 1e-6 * 1e7);
  EXPECT_EQ(f[5], 0);
  // Gauss's law in the vacuum of the forward wave alone: dEz/dz + (1/r) d(r Er)/dr = 0.
  cavity.bf_ratio(1) = 0;
  const double div = divergence(z, t);
  EXPECT_NEAR(div, 0, 1e-6 * 1e7 * k);
  // On the axis only ez.
  field(0, 0, z, t, f);
  EXPECT_NEAR(f[2], 1e7 * std::sin(th - psi), 1e-6 * 1e7);
  for (int c : {0, 1, 3, 4, 5}) EXPECT_EQ(f[c], 0) << c;
}

// "BF_RATIO" 0 removes the backward wave; a negative beta is taken as a
// wave at c without radial and magnetic field, and ez keeps I0(0) = 1 with
// the tabulated phase.
TEST_F(Taper, BackwardWaveAndFastWaves) {
  taper(0, 0.5, 10, constant(0.7, 0, 1));
  run();
  ASSERT_FALSE(stopped);
  double f[6];
  field(0.003, 0.002, 0.25, 0.1, f);
  for (int c = 0; c < 6; ++c) EXPECT_EQ(f[c], 0) << c;
  cavity.bf_ratio(1) = 1;
  field(0.003, 0.002, 0.25, 0.1, f);
  EXPECT_NE(f[2], 0);
  for (double beta : {-0.8}) {
    SCOPED_TRACE(beta);
    fresh();
    taper(0, 0.5, 10, constant(beta, 1, 0));
    run();
    ASSERT_FALSE(stopped);
    const double z = 0.31, t = 0.2;
    field(0.004, -0.002, z, t, f);
    const double psi = cavity.omega(1) * z / (beta * c_light);
    EXPECT_NEAR(f[2], 1e7 * std::sin(cavity.omega(1) * t - psi), 1e-6 * 1e7);
    for (int c : {0, 1, 3, 4, 5}) EXPECT_EQ(f[c], 0) << c;
  }
}

// At and above c the forward TM wave is Ez = E J0(kt r) sin(th - psi),
// Er = (k/kt) E J1(kt r) cos(th - psi), kt = k0 sqrt(1 - 1/beta^2), with the
// limit Ez = E sin, Er = (k0 r / 2) E cos at beta = 1; cB_theta = beta Er.
// Both satisfy Gauss's law in vacuum.
TEST_F(Taper, WavesAtAndAboveTheSpeedOfLight) {
  for (double beta : {1.0, 1.3}) {
    SCOPED_TRACE(beta);
    fresh();
    taper(0, 0.5, 100, constant(beta, 1, 0));
    run();
    ASSERT_FALSE(stopped);
    const double w = cavity.omega(1), k0 = w / c_light, k = k0 / beta;
    const double kt = k0 * std::sqrt(1 - 1 / (beta * beta));
    const double x = 0.004, y = -0.003, r = 0.005, z = 0.2137, t = 0.37;
    double f[6];
    field(x, y, z, t, f);
    const double ph = w * t - k * z;
    const double radial = beta == 1 ? k0 * r / 2 : k / kt * std::cyl_bessel_j(1.0, kt * r);
    const double ez = 1e7 * (beta == 1 ? 1.0 : std::cyl_bessel_j(0.0, kt * r)) * std::sin(ph);
    const double er = 1e7 * radial * std::cos(ph);
    EXPECT_NEAR(f[2], ez, 1e-6 * 1e7);
    EXPECT_NEAR(f[0], er * x / r, 1e-6 * 1e7);
    EXPECT_NEAR(f[1], er * y / r, 1e-6 * 1e7);
    EXPECT_NEAR(f[3], -beta * er * y / r, 1e-6 * 1e7);
    EXPECT_NEAR(f[4], beta * er * x / r, 1e-6 * 1e7);
    EXPECT_EQ(f[5], 0);
    const double div = divergence(z, t);
    EXPECT_NEAR(div, 0, 1e-6 * 1e7 * k);
  }
}

// The kick of 20 MV/m over 1 m on a 5 MeV electron 1 mm off the axis, on a
// straight line z = v t: at beta_p = 1 the force Er - beta_e cB_theta =
// (1 - beta_e) (k0 r / 2) E cos(a z + phi), a = k0 (1/beta_e - 1), gives
// c dp = (k0 r / 2) E (1 - beta_e) / beta_e (sin(a L + phi) - sin phi) / a.
// The phase velocities just below and above c give the same kick, and the
// kick at c lies between them.
TEST_F(Taper, KickIsContinuousAcrossTheSpeedOfLight) {
  const double e_tot = 5e6 + 511003.0, beta_e = std::sqrt(1 - 511003.0 * 511003.0 / (e_tot * e_tot));
  const double r = 1e-3, phi = 0.3, length = 1.0;
  std::vector<double> kick;
  for (double beta : {1 - 1e-7, 1.0, 1 + 1e-7}) {
    fresh();
    taper(0, length, 20, constant(beta, 1, 0), 2.99792458, 20);
    cavity.phi(1) = phi * 180 / M_PI;
    run();
    ASSERT_FALSE(stopped);
    const int n = 20000;
    const double h = length / n;
    double sum = 0;
    for (int j = 0; j < n; ++j) {
      const double z = (j + 0.5) * h;
      double f[6];
      field(r, 0, z, z / (beta_e * c_light), f);
      sum += (f[0] - beta_e * f[4]) * h / beta_e;
    }
    kick.push_back(sum);
  }
  const double k0 = cavity.omega(1) / c_light, a = k0 * (1 / beta_e - 1);
  const double closed = k0 * r / 2 * 20e6 * (1 - beta_e) / beta_e * (std::sin(a * length + phi) - std::sin(phi)) / a;
  ASSERT_GT(std::abs(closed), 1e3);  // eV: a kick of keV/c
  for (double v : kick) EXPECT_NEAR(v, closed, 0.01 * std::abs(closed));
  // Across c the slip rate 1/beta_e - 1/beta_p changes by 2e-5 of itself,
  // and so does the kick: no jump.
  EXPECT_NEAR(kick[0], kick[2], 2e-4 * std::abs(closed));
  EXPECT_LT(std::min(kick[0], kick[2]), kick[1]);
  EXPECT_GT(std::max(kick[0], kick[2]), kick[1]);
}

// A beta of 0 reached between two points gives no field there.
TEST_F(Taper, BetaZeroByInterpolation) {
  taper(0, 1, 4, [](double z) { return TaperRow{z, z < 0.3 ? -0.5 : 0.5, 1, 0}; });
  run();
  ASSERT_FALSE(stopped);
  double f[6];
  field(0.001, 0.001, 0.375, 0.3, f);
  for (int c = 0; c < 6; ++c) EXPECT_EQ(f[c], 0) << c;
}

// A repeated z is dropped; what is left must still have five points, and
// a beta of 0 in a record stops naming the file and the record.
TEST_F(Taper, Refused) {
  struct Case {
    const char* what;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"two repeated z of seven", "0 1 1 0\n0.1 1 1 0\n0.1 1 1 0\n0.2 1 1 0\n0.2 1 1 0\n0.3 1 1 0\n0.4 1 1 0\n",
       "TAPER_1.dat"},
      {"five with two repeats", "0 1 1 0\n0 1 1 0\n0.1 1 1 0\n0.1 1 1 0\n0.2 1 1 0\n",
       "Error: At least 5 data points are needed in a field table\n"},
      {"beta 0", "0 1 1 0\n0.1 1 1 0\n0.2 0 1 0\n0.3 1 1 0\n0.4 1 1 0\n",
       "\n          Error: phase velocity 0 in record 3\n          Program stops\n"},
      {"a record cut short", "0 1 1 0\n0.1 1 1 0\n0.2 1 x\n0.3 1 1 0\n0.4 1 1 0\n",
       "\n          Error while reading file: TAPER_1.dat"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fresh();
    std::ofstream("TAPER_1.dat") << k.text;
    text_file(1, "TAPER_1.dat");
    cavity.nue(1) = 1.3;
    const std::string out = run();
    const bool ok = std::string(k.what) == "two repeated z of seven";
    EXPECT_EQ(stopped, !ok) << out;
    if (ok)
      EXPECT_EQ(cavity.n_points(1), 5);
    else
      EXPECT_TRUE(contains(out, k.message)) << out;
  }
  fresh();
  text_file(1, "TAPER_none.dat");
  cavity.nue(1) = 1.3;
  const std::string out = run();
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(contains(out, "File TAPER_none.dat")) << out;
}

}  // namespace
}  // namespace vorix::test
