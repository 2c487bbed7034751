// Secondary emission: the Poisson count about the wall's yield, the energy
// and direction of each secondary, delays, generations, the store limit and
// the refusal of walls whose yield is undefined.
#include "vorix/core/stop.h"
#include "vorix/walls/secondary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../run/particle_fixture.h"
#include "vorix/core/bunch.h"
#include "vorix/core/c_aperture.h"
#include "vorix/core/emitt.h"
#include "vorix/fields/cavity.h"
#include "vorix/core/random.h"

namespace vorix {
namespace {

using testing::make_store;
using testing::set_particle;

// A store of n columns with secondary emission on at aperture 1, the
// generator seeded with a fixed seed.  Deck units: SE_EPM keV, SE_ESC eV.
void setup(int n, double d0, double fs, double epm_kev, double esc_ev) {
  make_store(n);
  testing::secondary_emission(n, d0, fs, epm_kev, esc_ev);
}

// The primary: an electron of kinetic energy ekin [units of m c^2] moving
// into a wall at x, as particle 0 of a one-particle bunch.
void primary(double ekin, int status = 5) {
  const double g = 1 + ekin;
  set_particle(0, status, 0.01, 0.0, 0.5, -std::sqrt(g * g - 1), 0, 0, -2e-3);
  input.n_part = 1;
}

struct Draws {
  std::vector<int> counts;
  double mean() const {
    double s = 0;
    for (int c : counts) s += c;
    return s / counts.size();
  }
  double variance() const {
    const double m = mean();
    double s = 0;
    for (int c : counts) s += (c - m) * (c - m);
    return s / (counts.size() - 1);
  }
};

// n losses of the same primary on a wall with normal (-1, 0, 0).
Draws losses(int n, double ekin) {
  Draws d;
  for (int k = 0; k < n; ++k) {
    primary(ekin);
    secondary(-1, 0, 0, 1);
    d.counts.push_back(input.n_part - 1);
  }
  return d;
}

double yield(double d0, double s, double x) { return d0 * s * x / (s - 1 + std::pow(x, s)); }

TEST(IniSecondary, ConvertsTheParametersAndSwitchesEmissionOn) {
  make_store(1);
  contrl.l_random_used = true;
  contrl.lclean_stack = contrl.tracks = true;
  emitt.n_cleaned = 7;
  auto& a = c_aperture;
  a.se_d0(3) = 1.2;
  a.se_fs(3) = 1.6;
  a.se_epm(3) = 0.511;
  a.se_esc(3) = -5.11;
  a.se_ff1(3) = 2;
  a.se_ff2(3) = 3.5;
  ini_secondary(3);
  EXPECT_TRUE(contrl.l_secondary);
  EXPECT_TRUE(a.se_switch(3));
  EXPECT_TRUE(a.se_field(3));
  EXPECT_FALSE(a.se_switch(2));
  EXPECT_FALSE(contrl.tracks);
  EXPECT_EQ(emitt.n_cleaned, 0);
  const auto& w = secondary_params;
  EXPECT_DOUBLE_EQ(w.epm(3), 0.001);
  EXPECT_DOUBLE_EQ(w.esc(3), 1e-5);
  EXPECT_DOUBLE_EQ(w.ff2(3), 3.5e6);
  // The deck values stay as read: a second set-up gives the same working values.
  EXPECT_EQ(a.se_epm(3), 0.511);
  EXPECT_EQ(a.se_esc(3), -5.11);
  ini_secondary(3);
  EXPECT_DOUBLE_EQ(w.epm(3), 0.001);
  EXPECT_DOUBLE_EQ(w.esc(3), 1e-5);
  EXPECT_DOUBLE_EQ(w.ff2(3), 3.5e6);
}

TEST(IniSecondary, RefusesWallsWhoseYieldIsUndefined) {
  struct Case {
    double fs, epm;
    const char* text;
  };
  // SE_FS = 0 (its default) zeroes the denominator at every energy, SE_FS
  // below 1 at one energy; SE_EPM = 0 divides the energy by 0.
  const Case cases[] = {{0.0, 10, "SE_FS must be at least 1"},
                        {0.5, 10, "SE_FS must be at least 1"},
                        {-1.0, 10, "SE_FS must be at least 1"},
                        {1.5, 0.0, "SE_EPM must be positive"}};
  for (const auto& c : cases) {
    make_store(1);
    contrl.l_random_used = true;
    c_aperture.se_d0(2) = 1;
    c_aperture.se_fs(2) = c.fs;
    c_aperture.se_epm(2) = c.epm;
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(ini_secondary(2), ProgramStop);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Secondary emission at aperture   2"), std::string::npos) << out;
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
    EXPECT_NE(out.find("Program stops"), std::string::npos);
    EXPECT_FALSE(c_aperture.se_switch(2));
  }
}

TEST(Secondary, CountsFollowThePoissonMeanOfTheYield) {
  // SE_EPM = 5.11 keV is 0.01 m c^2; primaries at x = 1 (the maximum), far
  // below and far above it.
  const double d0 = 2.5, fs = 1.7;
  for (double x : {1.0, 0.2, 6.0}) {
    setup(40, d0, fs, 5.11, 0.0);
    const int n = 20000;
    const Draws d = losses(n, 0.01 * x);
    const double mu = yield(d0, fs, x);
    if (x == 1.0) {
      EXPECT_DOUBLE_EQ(mu, d0);
    }
    // Mean within four standard errors, variance equal to the mean.
    EXPECT_NEAR(d.mean(), mu, 4 * std::sqrt(mu / n)) << "x = " << x;
    EXPECT_NEAR(d.variance() / mu, 1.0, 0.05) << "x = " << x;
    int zeros = 0;
    for (int c : d.counts) zeros += c == 0;
    const double p0 = std::exp(-mu);
    EXPECT_NEAR(zeros / double(n), p0, 4 * std::sqrt(p0 * (1 - p0) / n)) << "x = " << x;
  }
}

TEST(Secondary, NoYieldCreatesNothing) {
  // SE_D0 = 0 at the wall, and a primary without kinetic energy on a wall with SE_FS = 1.
  setup(5, 0.0, 1.5, 10, 0);
  primary(0.02);
  secondary(-1, 0, 0, 1);
  EXPECT_EQ(input.n_part, 1);
  setup(5, 3.0, 1.0, 10, 0);
  primary(0.0);
  secondary(-1, 0, 0, 1);
  EXPECT_EQ(input.n_part, 1);
}

TEST(Secondary, EnergyAndDirectionsOfTheSecondaries) {
  // SE_ESC = 20 eV below the share of the primary: every secondary has 20 eV;
  // cos(theta) about the normal is uniform on (0, 1), the azimuth uniform.
  setup(60000, 3.0, 1.5, 1.0, 20.0);
  const double T = 20.0 / 511000.0;
  const double n_[3] = {0.6, 0.0, -0.8};
  double e1[3], e2[3];
  wall_frame(n_[0], n_[1], n_[2], e1, e2);
  double sum_c = 0, sum_c2 = 0, sum_cf = 0, sum_sf = 0;
  int m = 0;
  for (int k = 0; k < 15000 && input.n_part < 50000; ++k) {
    const int first = input.n_part;
    const double g = 1 + 1.0 / 511.0;
    set_particle(0, 5, 0.01, 0.002, 0.5, 0.0, 0.0, std::sqrt(g * g - 1), -2e-3);
    secondary(n_[0], n_[1], n_[2], 1);
    for (int c = first; c < input.n_part; ++c) {
      const auto& v = vector;
      const double px = v.pvec(4, c), py = v.pvec(5, c), pz = v.pvec(6, c);
      const double p = std::sqrt(px * px + py * py + pz * pz);
      ASSERT_NEAR(v.pvec(9, c) - 1, T, 1e-15);
      ASSERT_EQ(v.pvec(1, c), 0.01);  // at the hit point
      ASSERT_EQ(v.pvec(3, c), 0.5);
      const double cos_t = (px * n_[0] + py * n_[1] + pz * n_[2]) / p;
      ASSERT_GE(cos_t, 0.0);
      const double a = (px * e1[0] + py * e1[1] + pz * e1[2]) / p;
      const double b = (px * e2[0] + py * e2[1] + pz * e2[2]) / p;
      const double st = std::sqrt(1 - cos_t * cos_t);
      if (st > 1e-6) {
        sum_cf += a / st;
        sum_sf += b / st;
      }
      sum_c += cos_t;
      sum_c2 += cos_t * cos_t;
      ++m;
    }
  }
  ASSERT_GT(m, 20000);
  EXPECT_NEAR(sum_c / m, 0.5, 4 * std::sqrt(1.0 / 12 / m));
  EXPECT_NEAR(sum_c2 / m, 1.0 / 3, 4 * std::sqrt(4.0 / 45 / m));
  EXPECT_NEAR(sum_cf / m, 0.0, 4 * std::sqrt(0.5 / m));  // <cos phi> = 0
  EXPECT_NEAR(sum_sf / m, 0.0, 4 * std::sqrt(0.5 / m));  // <sin phi> = 0
}

TEST(Secondary, SharedEnergyWhenTheYieldTimesEscExceedsThePrimary) {
  // SE_ESC = 1 keV, primary of 1 keV at x = 1: delta = 3, so each gets E / 3.
  setup(50, 3.0, 1.5, 1.0, 1000.0);
  const double E = 1.0 / 511.0;
  int made = 0;
  for (int k = 0; k < 10 && made == 0; ++k) {
    primary(E);
    secondary(-1, 0, 0, 1);
    made = input.n_part - 1;
  }
  ASSERT_GT(made, 0);
  for (int c = 1; c <= made; ++c) EXPECT_NEAR(vector.pvec(9, c) - 1, E / 3, 1e-14);
  // SE_ESC = 0: at rest.
  setup(50, 3.0, 1.5, 1.0, 0.0);
  primary(E);
  for (int k = 0; k < 10 && input.n_part == 1; ++k) secondary(-1, 0, 0, 1);
  ASSERT_GT(input.n_part, 1);
  EXPECT_EQ(vector.pvec(6, 1), 0.0);
  EXPECT_EQ(vector.pvec(9, 1), 1.0);
}

TEST(Secondary, NormalAlongXGivesPCosThetaAlongX) {
  setup(200, 4.0, 1.5, 1.0, 50.0);
  const double T = 50.0 / 511000.0, p = std::sqrt(T * T + 2 * T);
  for (int k = 0; k < 20; ++k) {
    primary(1.0 / 511.0);
    const int first = input.n_part;
    double st[2];
    // The draws of one secondary: 7 normal, then 2 uniform deviates.
    const double mu = yield(4.0, 1.5, (vector.yvec(9) - 1) / secondary_params.epm(1));
    CRUnif saved = c_r_unif;
    secondary(1, 0, 0, 1);
    const int made = input.n_part - first;
    if (made == 0) continue;
    // Replay the generator: count, then for the first secondary 7 + 2 draws.
    c_r_unif = saved;
    (void)poidev(static_cast<float>(mu));
    double g7[7];
    r_gaus(g7, 7);
    r_unif(st, 2);
    EXPECT_NEAR(vector.pvec(4, first), p * st[1], 1e-15);
    break;
  }
}

TEST(Secondary, DelayedSecondariesWaitWithAnExponentialDelay) {
  setup(30000, 3.0, 1.5, 1.0, 10.0);
  c_aperture.se_tau(1) = 0.25;
  bunch.t_emit_last = 7.0;
  double sum = 0;
  int m = 0;
  for (int k = 0; k < 6000 && input.n_part < 25000; ++k) {
    const int first = input.n_part;
    set_particle(0, 5, 0.01, 0, 0.5, -0.0625, 0, 0, -2e-3);
    secondary(-1, 0, 0, 1);
    for (int c = first; c < input.n_part; ++c) {
      ASSERT_EQ(vector.ivec(3, c), -4);
      ASSERT_EQ(c_aperture.start_status(c), 8);
      ASSERT_LT(vector.pvec(7, c), 7.0);
      sum += 7.0 - vector.pvec(7, c);
      ++m;
    }
  }
  ASSERT_GT(m, 5000);
  EXPECT_TRUE(contrl.l_sec_waiting);
  EXPECT_NEAR(sum / m, 0.25, 4 * 0.25 / std::sqrt(m));
}

TEST(Secondary, StatusCountsTheGenerationAndTheStoreRecordsTheNewColumn) {
  struct Case {
    int primary, expected;
    int probe;
  };
  const Case cases[] = {{5, 8, 0}, {3, 6, 1}, {8, 11, 0}, {33, 36, 1}, {35, 35, 0}, {36, 36, 0}};
  for (const auto& c : cases) {
    setup(40, 6.0, 1.5, 1.0, 10.0);
    bunch.t_emit_last = 2.5;
    primary(1.0 / 511.0, c.primary);
    vector.iyvec(4) = 7;
    vector.iyvec(5) = 9;
    const double q0 = emitt.qsum(0), w0 = summing.sum_w;
    for (int k = 0; k < 20 && input.n_part == 1; ++k) secondary(-1, 0, 0, 1);
    const int made = input.n_part - 1;
    ASSERT_GT(made, 0);
    const auto& v = vector;
    for (int col = 1; col <= made; ++col) {
      EXPECT_EQ(v.ivec(1, col), col);
      EXPECT_EQ(v.ivec(2, col), 1);
      EXPECT_EQ(v.ivec(3, col), c.expected) << c.primary;
      EXPECT_EQ(v.ivec(4, col), 7);
      EXPECT_EQ(v.ivec(5, col), 9);
      EXPECT_EQ(v.pvec(8, col), -2e-3);
      EXPECT_EQ(v.pvec(7, col), 2.5);
    }
    EXPECT_EQ(input.n_probe, c.probe * made);
    EXPECT_TRUE(contrl.l_new_field);
    // Each secondary's charge joins the bunch and the moment sums.
    EXPECT_NEAR(emitt.qsum(0) - q0, -2e-3 * made, 1e-15);
    EXPECT_NEAR(summing.sum_w - w0, 2e-3 * made, 1e-15);
  }
}

TEST(Secondary, AFullStoreStopsEmissionEverywhere) {
  setup(3, 8.0, 1.5, 1.0, 10.0);
  c_aperture.se_switch(17) = true;
  ::testing::internal::CaptureStdout();
  // The caller (the aperture test) emits only while the wall's switch is on.
  primary(1.0 / 511.0);
  for (int k = 0; k < 5 && c_aperture.se_switch(1); ++k) secondary(-1, 0, 0, 1);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(input.n_part, 3);
  EXPECT_TRUE(contrl.l_quit);
  EXPECT_FALSE(c_aperture.se_switch(1));
  EXPECT_FALSE(c_aperture.se_switch(17));
  EXPECT_EQ(out,
            "  Too many particles on stack\n"
            "  Maximum number of particles is:           3\n"
            "  Reduce secondary emission yield, or\n"
            "  increase parameter Max_Secondary and restart\n"
            "  Program stops\n");
}

// A static cavity whose axis field Ez = 2 MAXE (z - 0.5 m) [MV/m] passes
// through 0 at the wall point (0.01 m, 0, 0.5 m): there the field is radial,
// Ex = -(r / 2) dEz/dz = -1e4 MAXE [V/m], 50 MV/m along +x or -x.
void field_at_the_wall(double sign) {
  testing::table_cavity(1, 0.0, 1.0, 10, [](double z) { return z - 0.5; }, 0.0, -sign * 5000);
  testing::set_up_elements();
}

TEST(Secondary, FieldOutOfTheWallRaisesTheYield) {
  const double d0 = 0.5, ff1 = 0.8, ff2 = 30;  // SE_FF2 in MV/m
  const double E = 5e7, f2 = ff2 * 1e6;
  const double boost = std::exp(ff1 * std::exp(-f2 / E) * (f2 / (2 * E) + 1));
  for (double sign : {1.0, -1.0}) {
    make_store(40);
    contrl.l_secondary = true;
    alloc(22);
    contrl.l_random_used = true;
    int seed = 99;
    r_unif_in(seed);
    auto& a = c_aperture;
    a.max_secondary = 40;
    a.se_d0(1) = d0;
    a.se_fs(1) = 1.5;
    a.se_epm(1) = 1.0;
    a.se_ff1(1) = ff1;
    a.se_ff2(1) = ff2;
    ini_secondary(1);
    field_at_the_wall(sign);
    // Wall normal +x: the field +x points out of the wall and pulls.
    double s = 0;
    const int n = 20000;
    for (int k = 0; k < n; ++k) {
      primary(1.0 / 511.0);
      secondary(1, 0, 0, 1);
      s += input.n_part - 1;
    }
    const double mu = sign > 0 ? d0 * boost : d0;
    EXPECT_NEAR(s / n, mu, 4 * std::sqrt(mu / n)) << "sign " << sign;
  }
}

TEST(WallFrame, CompletesTheNormalToARightHandedFrame) {
  const double normals[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0.6, 0, -0.8},
                               {1 / std::sqrt(3.0), -1 / std::sqrt(3.0), 1 / std::sqrt(3.0)},
                               {0.28, 0.96, 0}};
  for (const auto& n : normals) {
    double e1[3], e2[3];
    wall_frame(n[0], n[1], n[2], e1, e2);
    auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    EXPECT_NEAR(dot(e1, e1), 1, 1e-15);
    EXPECT_NEAR(dot(e2, e2), 1, 1e-15);
    EXPECT_NEAR(dot(e1, n), 0, 1e-15);
    EXPECT_NEAR(dot(e2, n), 0, 1e-15);
    EXPECT_NEAR(dot(e1, e2), 0, 1e-15);
    const double c[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                         e1[0] * e2[1] - e1[1] * e2[0]};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(c[k], n[k], 1e-15);  // e1 x e2 = n
  }
  // The construction: for n along x the axis least along n is y (x before
  // y before z on ties), e1 = n x y = z, e2 = n x z = -y.
  double e1[3], e2[3];
  wall_frame(1, 0, 0, e1, e2);
  EXPECT_EQ(e1[2], 1.0);
  EXPECT_EQ(e2[1], -1.0);
}

}  // namespace
}  // namespace vorix
