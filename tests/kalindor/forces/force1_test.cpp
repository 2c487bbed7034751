#include "kalindor/forces/force1.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "csr_bend_fixture.h"
#include "kalindor/core/push_lanes.h"
#include "kalindor/driver/tracker.h"
#include "kalindor/driver/trkstp.h"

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

// Wake tables alone (par4 = 1 removes the CSR part): a constant wake W0 over
// +-1 mm gives W0 Q on every particle; a step (W0 behind the source, 0 ahead)
// gives 0 at the head, W0 Q / 2 at the centre and W0 Q at the tail.
TEST_F(SteadyBend, WakeTables) {
  const double w0 = 1e12, q = 1e-9, stp = 1e-6;
  for (int step : {0, 1}) {
    evaluate();
    auto& fr = frccom;
    fr.lwake = true;
    fr.par4 = 1;
    fr.par5 = 0;
    fr.sigwak = std::sqrt(0.5) * 0.1 * sigz;  // = w, no further smoothing
    fr.stpwak = stp;
    fr.n1wak = -1000;
    fr.n2wak = 1000;
    for (int k = fr.n1wak; k <= fr.n2wak; ++k) fr.wakdat(k - fr.n1wak + 1) = (step && k < 0) ? 0.0 : w0;
    int err = 0;
    force1(ptccom.xph, ptccom.iph, f, err);
    ASSERT_EQ(err, 0);
    const double full = w0 * q;  // eV/m
    for (int i = 1; i <= n; ++i) {
      const double u = z[i - 1] / sigz, fi = f(1, i) / e_per_mc;
      if (!step) {
        ASSERT_NEAR(fi, full, 0.005 * full) << u;
      } else if (std::fabs(u) < 1e-3) {
        EXPECT_NEAR(fi, full / 2, 0.01 * full) << u;
      } else if (u > 4) {
        EXPECT_NEAR(fi, 0, 0.01 * full) << u;
      } else if (u < -4) {
        EXPECT_NEAR(fi, full, 0.01 * full) << u;
      }
    }
  }
}

// par4 scales the CSR part and par5 the wake part of the combined kernel:
// F = (1 - par4) F_csr + (1 - par5) F_wake, so par4 = 1 leaves the wake alone,
// par5 = 1 the CSR alone and both together nothing.
TEST_F(SteadyBend, Par4AndPar5ScaleTheCsrAndWakeParts) {
  auto run = [&](bool wake, double par4, double par5) {
    evaluate();
    auto& fr = frccom;
    fr.par4 = par4;
    fr.par5 = par5;
    if (wake) {  // a step: 3e14 V/m per C behind the source, 0 ahead (300 keV/m)
      fr.lwake = true;
      fr.sigwak = std::sqrt(0.5) * 0.1 * sigz;
      fr.stpwak = 1e-6;
      fr.n1wak = -1000;
      fr.n2wak = 1000;
      for (int k = fr.n1wak; k <= fr.n2wak; ++k) fr.wakdat(k - fr.n1wak + 1) = k < 0 ? 0.0 : 3e14;
    }
    int err = 0;
    force1(ptccom.xph, ptccom.iph, f, err);
    EXPECT_EQ(err, 0);
    std::vector<double> out(n);
    for (int i = 1; i <= n; ++i) out[i - 1] = f(1, i);
    return out;
  };
  const std::vector<double> csr = run(false, 0, 0), wake = run(true, 1, 0);
  double peak = 0, wpeak = 0;
  for (int i = 0; i < n; ++i) {
    peak = std::max(peak, std::fabs(csr[i]));
    wpeak = std::max(wpeak, std::fabs(wake[i]));
  }
  ASSERT_GT(peak, 0);
  ASSERT_GT(wpeak, 0.1 * peak);  // the wake is not lost in the CSR
  for (auto [p4, p5] : {std::pair{0.0, 0.0}, std::pair{0.0, 1.0}, std::pair{1.0, 1.0}, std::pair{0.5, 0.0},
                        std::pair{0.0, 0.25}}) {
    const std::vector<double> got = run(true, p4, p5);
    for (int i = 0; i < n; i += 97)
      ASSERT_NEAR(got[i], (1 - p4) * csr[i] + (1 - p5) * wake[i], 1e-12 * (peak + wpeak))
          << "par4 " << p4 << " par5 " << p5 << " particle " << i + 1;
  }
}

// Shielding plates: far plates leave the free-space field; nearer plates
// lower the mean field strictly.
TEST_F(SteadyBend, ShieldingPlates) {
  evaluate();
  const double free_space = mean();
  double last = 0;
  for (double h : {0.1, 0.03, 0.003, 0.001}) {
    evaluate();
    frccom.shield = h;
    frccom.shield_max = 0.3;
    int err = 0;
    force1(ptccom.xph, ptccom.iph, f, err);
    ASSERT_EQ(err, 0);
    const double m = mean();
    if (h == 0.1) {
      EXPECT_NEAR(m, free_space, 0.01 * std::fabs(free_space));
    } else {
      if (last != 0) {
        EXPECT_LT(std::fabs(m), last) << h;
      }
      last = std::fabs(m);
    }
  }
}

// Smoothing: off for par1 = 0 or par2 <= 1, for unequal weights and for a
// last weight of 0; on equal weights it sorts the positions and keeps an
// evenly spaced line (a centred mean of a linear sequence is its centre),
// while it evens out a jittered one.
TEST(Smolin, WhenItActsAndWhatItKeeps) {
  const int n = 40;
  fortio::Array<double, 2> w({1, 3}, {1, n});
  auto fill = [&](double jitter, double last_weight, bool unequal) {
    for (int i = 1; i <= n; ++i) {
      const double ct = (n - i) * 1e-6 + ((i % 2) ? jitter : -jitter);
      w(1, i) = w(3, i) = ct;
      w(2, i) = unequal && i == 3 ? 2e-12 : 1e-12;
    }
    w(2, n) = last_weight;
  };
  const struct {
    double par1, par2, last;
    bool unequal;
  } off[] = {{0, 10, 1e-12, false}, {1, 1, 1e-12, false}, {1, 10, 1e-12, true}, {1, 10, 0, false}};
  for (const auto& c : off) {
    fill(3e-7, c.last, c.unequal);
    fortio::Array<double, 2> before(w);
    smolin(w, n, c.par1, c.par2);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= 3; ++j) ASSERT_EQ(w(j, i), before(j, i)) << c.par1 << " " << c.par2;
  }
  fill(0, 1e-12, false);
  smolin(w, n, 1, 10);
  for (int k = 1; k <= n; ++k) {
    EXPECT_NEAR(w(3, k), (k - 1) * 1e-6, 1e-18) << k;  // sorted ascending
    EXPECT_EQ(w(1, k), (n - k) * 1e-6);                 // entry 1 unsorted
  }
  fill(3e-7, 1e-12, false);
  smolin(w, n, 1, 10);
  double dev = 0;
  for (int k = n / 4; k <= 3 * n / 4; ++k) dev = std::max(dev, std::fabs(w(3, k) - (k - 1) * 1e-6));
  EXPECT_LT(dev, 0.2 * 3e-7);
}

// One particle gives the 51-point grid; a bunch on the straight before the
// bend feels nothing; inactive particles get 0; a grid beyond its capacity
// and a momentum of 0 fail.
TEST(Force1, EdgeCases) {
  BendBunch bb{10.0, 3.0, momentum_of(5e9), 1e-9};
  fortio::Array<double, 2> f({1, 3}, {1, 100});
  int err = 0;
  bb.build({0.0}, 2.0);
  frccom.sigma_long = 5e-6;
  frccom.ltest = true;
  ::testing::internal::CaptureStdout();
  force1(ptccom.xph, ptccom.iph, f, err);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(err, 0);
  EXPECT_NE(out.find(" 51"), std::string::npos) << out;
  frccom.ltest = false;

  std::vector<double> z(100);
  for (int i = 0; i < 100; ++i) z[i] = 1e-6 * (i - 50);
  bb.build(z, 0.5);  // 0.5 m before the bend
  frccom.sigma_long = 5e-6;
  force1(ptccom.xph, ptccom.iph, f, err);
  for (int i = 1; i <= 100; ++i) EXPECT_EQ(f(1, i), 0);

  bb.build(z, 2.5);
  frccom.sigma_long = 5e-6;
  ptccom.active(7) = 0;
  force1(ptccom.xph, ptccom.iph, f, err);
  EXPECT_EQ(f(1, 7), 0);
  EXPECT_NE(f(1, 8), 0);
  for (int j = 2; j <= 3; ++j) EXPECT_EQ(f(j, 8), 0);

  frccom.sigma_long = 1e-9;  // 1e-4 m of bunch on cells of 1.4e-10 m
  ::testing::internal::CaptureStdout();
  force1(ptccom.xph, ptccom.iph, f, err);
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(err, 1);
  EXPECT_NE(out.find(" nsam.gt.nsamax"), std::string::npos);
  EXPECT_NE(out.find(" error in force1"), std::string::npos);

  frccom.sigma_long = 5e-6;
  ptccom.pref = 0;
  ::testing::internal::CaptureStdout();
  force1(ptccom.xph, ptccom.iph, f, err);
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(err, 1);
  EXPECT_NE(out.find("reference momentum not positive"), std::string::npos) << out;
}

// forcei's projected evaluation forms the rms sizes in the pass of the c*t
// coordinates: it gives frcsub's sub-bunch length and then force1's forces
// and messages bit for bit, for the length relative to the bunch (some
// particles not field sources, vertical offsets), a fixed length, a
// relative length of 0 (frcsub fails) and no reference momentum.
TEST(Force1, SizedEvaluationIsFrcsubThenForce1) {
  const int n = 301;
  std::vector<double> z(n);
  for (int i = 0; i < n; ++i) z[i] = i == 0 ? 0.0 : 60e-6 * std::sin(1.7 * i) + 5e-6 * std::cos(0.3 * i * i);
  struct Case {
    bool relative;
    double factor, pref;
  };
  const double p0 = momentum_of(5e9);
  for (const Case c : {Case{true, 0.1, p0}, Case{false, 0, p0}, Case{true, 0, p0}, Case{true, 0.1, 0}}) {
    std::string text[2];
    int err[2] = {};
    double sigma[2] = {};
    fortio::Array<double, 2> f[2] = {fortio::Array<double, 2>({1, 3}, {1, n}), fortio::Array<double, 2>({1, 3}, {1, n})};
    for (int way = 0; way < 2; ++way) {
      BendBunch{10.0, 3.0, p0, 1e-9}.build(z, 2.0);
      for (int i = 1; i <= n; ++i) ptccom.xph(3, i) = 1e-4 * std::cos(2.3 * i);
      for (int i = 3; i <= n; i += 17) ptccom.source(i) = 0;
      ptccom.pref = c.pref;
      frccom.lrlong = c.relative;
      frccom.relative_long = c.factor;
      frccom.sigma_long = 4e-6;
      ::testing::internal::CaptureStdout();
      if (way == 0) {
        frcsub(ptccom.xph, ptccom.iph, 0.0, frc_projected, err[0]);
        if (err[0] == 0) force1(ptccom.xph, ptccom.iph, f[0], err[0]);
      } else {
        force1_sized(ptccom.xph, ptccom.iph, 0.0, f[1], err[1]);
      }
      text[way] = ::testing::internal::GetCapturedStdout();
      sigma[way] = frccom.sigma_long;
    }
    SCOPED_TRACE(::testing::Message() << "relative " << c.relative << ", factor " << c.factor << ", p " << c.pref);
    EXPECT_EQ(err[1], err[0]);
    EXPECT_EQ(text[1], text[0]);
    EXPECT_EQ(sigma[1], sigma[0]);
    if (err[0] == 0) {
      EXPECT_EQ(sigma[0] != 4e-6, c.relative);
      EXPECT_EQ(std::memcmp(&f[1](1, 1), &f[0](1, 1), sizeof(double) * 3 * n), 0);
      EXPECT_NE(f[0](1, n / 2), 0);
    } else {
      EXPECT_FALSE(text[0].empty());
    }
  }
}

// The c*t coordinates and the rms terms are formed eight particles at a
// time in vector registers: on every instruction set each particle's
// coordinate and weight are those that a pass over that particle alone
// gives, the extremes theirs, and the rms sizes of the sums those of
// rmssiz, bit for bit (29 particles: three blocks of eight and five alone;
// some not field sources).  Where the terms are written out instead (the
// divided step's blocks, with particle 1 or without), they are rmssiz's
// terms of each field source in particle order, the coordinates the same.
TEST(Force1, CoordinatesInLanesAreThoseOfEachParticle) {
  const int n = 29;
  std::vector<double> z(n);
  for (int i = 0; i < n; ++i) z[i] = i == 0 ? 0.0 : 40e-6 * std::sin(2.1 * i);
  BendBunch{10.0, 3.0, momentum_of(5e9), 1e-9}.build(z, 2.0);
  for (int i = 1; i <= n; ++i) ptccom.xph(3, i) = 1e-4 * std::cos(1.9 * i);
  for (int i = 4; i <= n; i += 6) ptccom.source(i) = 0;
  const auto& x = ptccom.xph;
  Force1Frame fr;
  force1_place(x, ptccom.iph, fr);
  const RmsFrame rf = rmssiz_frame(x);
  double sl = 0, sr = 0, sv = 0;
  rmssiz(n, x, ptccom.source, sl, sr, sv);
  // Each particle alone, as a bunch of one that does not hold particle 1.
  fortio::Array<double, 2> one({1, 7}, {1, 1}), f1({1, 3}, {1, 1});
  fortio::Array<int, 1> flag(fortio::Bounds{1, 1});
  std::vector<double> ct(n + 1), q(n + 1);
  for (int i = 2; i <= n; ++i) {
    for (int j = 1; j <= 7; ++j) one(j, 1) = x(j, i);
    flag(1) = ptccom.source(i);
    double lo = 0, hi = 0;
    force1_coordinates(one, 1, false, flag, fr, f1, lo, hi);
    ct[i] = f1(1, 1);
    q[i] = f1(2, 1);
  }
  for (LaneIsa isa : {LaneIsa::none, LaneIsa::sse2, LaneIsa::avx2, LaneIsa::avx512}) {
    if (isa > widest_lane_isa()) continue;
    push_lanes.isa = isa;
    SCOPED_TRACE(int(isa));
    fortio::Array<double, 2> f({1, 3}, {1, n});
    double lo = 0, hi = 0, sums[rms_sums] = {};
    force1_coordinates_rms(x, n, ptccom.source, fr, f, lo, hi, rf, sums);
    EXPECT_EQ(f(1, 1), 0.0);
    double lo1 = 0, hi1 = 0;
    for (int i = 2; i <= n; ++i) {
      EXPECT_EQ(f(1, i), ct[i]) << i;
      EXPECT_EQ(f(3, i), ct[i]) << i;
      EXPECT_EQ(f(2, i), q[i]) << i;
      lo1 = std::min(lo1, ct[i]);
      hi1 = std::max(hi1, ct[i]);
    }
    EXPECT_EQ(lo, lo1);
    EXPECT_EQ(hi, hi1);
    EXPECT_LT(lo, 0);
    EXPECT_GT(hi, 0);
    double l = 0, r = 0, v = 0;
    rmssiz_sizes(sums, l, r, v);
    EXPECT_EQ(l, sl);
    EXPECT_EQ(r, sr);
    EXPECT_EQ(v, sv);
    EXPECT_GT(v, 0);
    // The whole bunch, then a block of records 2..n (not holding particle 1).
    fortio::Array<double, 2> rest({1, 7}, {1, n - 1}), fr2({1, 3}, {1, n - 1});
    fortio::Array<int, 1> rest_source(fortio::Bounds{1, n - 1});
    for (int i = 2; i <= n; ++i) {
      for (int j = 1; j <= 7; ++j) rest(j, i - 1) = x(j, i);
      rest_source(i - 1) = ptccom.source(i);
    }
    for (const bool whole : {true, false}) {
      SCOPED_TRACE(whole ? "whole bunch" : "records 2..n");
      const auto& xs = whole ? x : rest;
      const auto& src = whole ? ptccom.source : rest_source;
      const int m = whole ? n : n - 1;
      fortio::Array<double, 2> f2({1, 3}, {1, m});
      std::vector<double> terms(static_cast<std::size_t>(rms_sums) * m, -1.0);
      double lo2 = 0, hi2 = 0;
      const int stored = force1_coordinates_terms(xs, m, whole, src, fr, f2, lo2, hi2, rf, terms.data());
      int k = 0;
      for (int i = 1; i <= m; ++i) {
        EXPECT_EQ(std::memcmp(&f2(1, i), &f(1, whole ? i : i + 1), sizeof(double) * 3), 0) << i;
        if (!src(i)) continue;
        double want[rms_sums];
        rmssiz_terms(rf, xs, i, want);
        EXPECT_EQ(std::memcmp(&terms[static_cast<std::size_t>(rms_sums) * k], want, sizeof want), 0) << i;
        ++k;
      }
      EXPECT_EQ(stored, k);
      EXPECT_LT(k, m);
      EXPECT_EQ(lo2, whole ? lo : lo1);
      EXPECT_EQ(hi2, hi);
    }
  }
  push_lanes.isa = widest_lane_isa();
}

// The force at the particles is interpolated with the grid coordinates of
// eight particles at a time formed in vector registers: on every
// instruction set each particle gets what it gets alone (one by one, the
// cell by conversion), on grid points and halves, in the first and last
// cells, before the grid and past it, and 0 when inactive; a coordinate
// that no integer holds (not a number, infinite, beyond 2^31 and the 2^51
// of the exact rounding) gets no force on the lanes, as off the grid.
TEST(Force1, InterpolationInLanesIsThatOfEachParticle) {
  Force1Grid g;
  g.h = 2e-6;
  g.ng1 = -20;
  g.ng2 = 20;
  const int ne = g.ng2 + 1 - g.ng1, n = 45;
  std::vector<double> e(ne);
  for (int j = 0; j < ne; ++j) e[j] = 1e3 * std::sin(0.37 * j) + 10;
  // Grid coordinates x = ct / h + 1 - ng1 from -3 to ne + 3.
  std::vector<double> ct(n + 1);
  fortio::Array<int, 1> active(fortio::Bounds{1, n}), one(fortio::Bounds{1, 1});
  for (int i = 1; i <= n; ++i) {
    const double x = -3 + (ne + 6) * (i - 1) / (n - 1.0) + (i % 3 == 0 ? 0.5 : 0.0) + (i % 5 == 0 ? 0.21 : 0.0);
    ct[i] = (x - 1 + g.ng1) * g.h;
    active(i) = i % 7 != 3;
  }
  ct[2] = -0.5 * g.h + (g.ng1 - 1) * g.h;  // x = -0.5: the first cell's lower half
  const double inf = std::numeric_limits<double>::infinity();
  const double nowhere[] = {std::nan(""), inf, -inf, 3e9 * g.h, -3e9 * g.h, 0x1p52 * g.h, -1e300};
  const int first_nowhere = 11, last_nowhere = first_nowhere + static_cast<int>(std::size(nowhere)) - 1;
  const auto is_nowhere = [&](int i) { return i >= first_nowhere && i <= last_nowhere; };
  for (int i = first_nowhere; i <= last_nowhere; ++i) ct[i] = nowhere[i - first_nowhere];
  ASSERT_LE(last_nowhere, n - n % 8);  // all of them on the lanes
  std::vector<double> alone(n + 1);
  fortio::Array<double, 2> f1({1, 3}, {1, 1});
  for (int i = 1; i <= n; ++i) {
    if (is_nowhere(i)) continue;  // +0
    f1(1, 1) = ct[i];
    one(1) = active(i);
    force1_interpolate(f1, 1, one, g, e.data());
    alone[i] = f1(1, 1);
  }
  int nonzero = 0, zero_active = 0;
  for (int i = 1; i <= n; ++i) {
    nonzero += alone[i] != 0;
    zero_active += alone[i] == 0 && active(i) && !is_nowhere(i);
  }
  EXPECT_GT(nonzero, 20);
  EXPECT_GE(zero_active, 2);  // before and past the grid
  for (LaneIsa isa : {LaneIsa::none, LaneIsa::sse2, LaneIsa::avx2, LaneIsa::avx512}) {
    if (isa > widest_lane_isa()) continue;
    push_lanes.isa = isa;
    fortio::Array<double, 2> f({1, 3}, {1, n});
    for (int i = 1; i <= n; ++i) f(1, i) = f(2, i) = f(3, i) = ct[i];
    force1_interpolate(f, n, active, g, e.data());
    for (int i = 1; i <= n; ++i) {
      EXPECT_EQ(std::memcmp(&f(1, i), &alone[i], sizeof(double)), 0) << int(isa) << " " << i;
      EXPECT_EQ(f(2, i), 0);
      EXPECT_EQ(f(3, i), 0);
    }
  }
  push_lanes.isa = widest_lane_isa();
}

// A projected step ends with the pass it evaluated last: the rms sizes of
// that evaluation are handed to the step control, which takes them instead
// of a pass over the bunch, and they are the bunch's sizes bit for bit.
TEST(Force1, StepHandsItsSizesToTheStepControl) {
  const int n = 200;
  std::vector<double> z(n);
  for (int i = 0; i < n; ++i) z[i] = i == 0 ? 0.0 : 50e-6 * std::sin(1.3 * i);
  BendBunch{10.0, 3.0, momentum_of(5e9), 1e-9}.build(z, 2.0);
  for (int i = 1; i <= n; ++i) ptccom.xph(3, i) = 1e-4 * std::cos(2.3 * i);
  for (int i = 2; i <= n; i += 11) ptccom.source(i) = 0;
  int err = 0;
  trkini(err);
  frccom.frctyp = frc_projected;
  frccom.lrlong = true;
  frccom.relative_long = 0.1;
  double step_error = 0;
  ::testing::internal::CaptureStdout();
  trkadv(1e-3, step_error, err);
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(err, 0);
  ASSERT_TRUE(rms_memo.holds(n, ptccom.xph, ptccom.source));
  const RmsMemo handed = rms_memo;
  rms_memo.set = false;
  double sl = 0, sr = 0, sv = 0;
  rmssiz(n, ptccom.xph, ptccom.source, sl, sr, sv);
  EXPECT_GT(sl, 0);
  EXPECT_EQ(handed.sl, sl);
  EXPECT_EQ(handed.sr, sr);
  EXPECT_EQ(handed.sv, sv);
}

// The kernel of the last evaluation serves the next only for the same
// inputs: a sequence of evaluations on one state, each after a change of one
// input of the kernel (bunch length, particle 1's place on the path, the
// path's curvature, shielding plates) or none, gives bit for bit what the
// same evaluation gives on a fresh state.
TEST(Force1, KernelIsKeptOnlyForTheSameInputs) {
  const int n = 2000;
  const std::vector<double> z = quiet_offsets(n, 50e-6);
  fortio::Array<double, 2> f({1, 3}, {1, n});
  const BendBunch bb{10.0, 3.0, momentum_of(5e9), 1e-9};
  const auto setup = [&](int c) {
    bb.build(z, c == 2 ? 2.001 : 2.0);
    frccom.sigma_long = c == 1 ? 7.5e-6 : 5e-6;
    if (c == 3)
      for (int j = 1; j <= latcom.nseg; ++j) latcom.crv(2, j) *= 1.25;
    if (c == 4) {
      frccom.shield = 0.1;
      frccom.shield_max = 0.3;
    }
  };
  const auto forces = [&] {
    int err = 0;
    force1(ptccom.xph, ptccom.iph, f, err);
    EXPECT_EQ(err, 0);
    std::vector<double> v(n);
    for (int i = 1; i <= n; ++i) v[i - 1] = f(1, i);
    return v;
  };
  std::vector<std::vector<double>> fresh;
  for (int c = 0; c <= 4; ++c) {
    setup(c);
    fresh.push_back(forces());
    if (c > 0) {
      EXPECT_NE(fresh[c], fresh[0]) << "case " << c << " changes nothing";
    }
  }
  Prjfrc kept = prjfrc;
  for (int c : {0, 0, 1, 1, 0, 2, 0, 3, 3, 0, 4, 4, 0}) {
    setup(c);
    prjfrc = kept;  // the work arrays of the evaluation before
    EXPECT_EQ(forces(), fresh[c]) << "case " << c;
    kept = prjfrc;
  }
}

}  // namespace
}  // namespace kalindor::testing

namespace kalindor::testing {
namespace {

// The deposit by moments against the direct sum of the line density: every
// field source a Gaussian of rms w, c / (w sqrt(2 pi)) times its charge, at
// the grid points within 25 cells of its nearest point; windows cut by the
// grid's ends and particles without charge included.
// The deposit bunch: n charges from 3 cells before a grid of nsam points to
// 3 cells past its end, on and between the grid points and on their halves,
// every seventh without charge.
struct DepositBunch {
  static constexpr int n = 40, nsam = 120, ng1 = -60;
  static constexpr double w = 3.5e-6, h = 0.2 * w;
  fortio::Array<double, 2> work{{1, 3}, {1, n}};
  DepositBunch() {
    for (int i = 1; i <= n; ++i) {
      const double x = -2 + 3.2 * (i - 1) + (i % 4 == 0 ? 0.5 : 0.0) + (i % 4 == 1 ? 0.37 : 0.0);
      work(3, i) = (x - 1) * h + ng1 * h;
      work(2, i) = i % 7 == 0 ? 0.0 : 1e-12 * (1 + 0.1 * (i % 3));
      work(1, i) = 0;
    }
  }
};

TEST(Lindep, AgreesWithTheDirectSumOfGaussians) {
  DepositBunch b;
  const int n = b.n, nsam = b.nsam, ng1 = b.ng1;
  const double w = b.w, h = b.h, c = 299792458.0;
  const auto& work = b.work;
  std::vector<double> dens(nsam), direct(nsam, 0.0);
  for (int i = 1; i <= n; ++i) {
    const double xx = (work(3, i) - ng1 * h) / h + 1;
    const int j1 = std::max(1, static_cast<int>(std::lround(xx - 25)));
    const int j2 = std::min(nsam, static_cast<int>(std::lround(xx + 25)));
    for (int j = j1; j <= j2; ++j) {
      const double u = h * (xx - j) / w;
      direct[j - 1] += work(2, i) * (c / (w * 2.5066282746310002)) * std::exp(-0.5 * u * u);
    }
  }
  lindep(work, n, ng1, h, w, nsam, dens.data());
  double peak = 0;
  for (double v : direct) peak = std::max(peak, v);
  ASSERT_GT(peak, 0);
  for (int j = 0; j < nsam; ++j) EXPECT_NEAR(dens[j], direct[j], 1e-13 * peak) << j + 1;
}

// The bunch in blocks (as the processes of the parallel build hold it, one
// of them empty): each block's terms taken apart, then added block after
// block onto one table of moments, give lindep's line density bit for bit,
// the particles on halves of a cell (summed directly) included.
TEST(Lindep, TermsOfBlocksAddedInOrderGiveTheSameBits) {
  DepositBunch b;
  std::vector<double> whole(b.nsam), dens(b.nsam);
  lindep(b.work, b.n, b.ng1, b.h, b.w, b.nsam, whole.data());
  const LindepGrid g = lindep_grid(b.ng1, b.h, b.w, b.nsam);
  std::vector<double> mom(static_cast<std::size_t>(b.nsam + 2 * dep_cut) * dep_terms), cf(51 * dep_terms);
  std::vector<double> terms(static_cast<std::size_t>(b.n) * lindep_term_size);
  lindep_clear(b.nsam, dens.data(), mom.data());
  const int ends[] = {0, 13, 13, 27, b.n};
  for (int k = 1; k < 5; ++k) {
    const int m = lindep_terms(b.work, ends[k - 1] + 1, ends[k], g, terms.data());
    lindep_add_terms(terms.data(), m, g, dens.data(), mom.data());
  }
  lindep_spread_coefficients(b.h, b.w, cf.data());
  lindep_spread(b.nsam, cf.data(), mom.data(), dens.data());
  for (int j = 0; j < b.nsam; ++j) EXPECT_EQ(dens[j], whole[j]) << j + 1;
  double peak = 0;
  for (double v : whole) peak = std::max(peak, v);
  EXPECT_GT(peak, 0);
}

// The deposit forms the terms of eight particles at a time in vector
// registers: on every instruction set they are the terms of lindep_term
// particle by particle, bit for bit, for particles on the grid, on halves
// of a cell (either sign of the coordinate), without charge, just inside
// and just outside the windows that reach the grid, and far off it; the
// last particles, fewer than eight, go one by one.  Coordinates that no
// integer holds deposit nothing on the lanes: not a number (a particle's
// position that is no longer one is deposited before the step's check ends
// the run), infinite, beyond 2^31 and beyond the 2^51 of the exact
// rounding, either side; the particle-by-particle reference leaves them
// out, since its conversion to an integer has no value for them.
TEST(Lindep, TermsInLanesAreThoseOfEachParticle) {
  DepositBunch b;
  const double inf = std::numeric_limits<double>::infinity();
  const double off[] = {-24.5, -25.5, -0.5, -0.3, 0.5, b.nsam + 25.5, b.nsam + 24.6, -1e6, 1e6, 7.5, -7.5,
                        std::nan(""), inf, -inf, 3e9, -3e9, 0x1p52 + 2, -0x1p53, 1e300};
  const int noff = static_cast<int>(std::size(off)), n = b.n + noff + 3;
  const auto nowhere = [&](int i) { return i <= noff && !(std::fabs(off[i - 1]) < 0x1p31); };
  fortio::Array<double, 2> work({1, 3}, {1, n});
  for (int i = 1; i <= n; ++i) {
    const int k = i - 1;
    const double x = k < noff ? off[k] : 0.0;
    const int j = k - noff;
    work(1, i) = 0;
    work(2, i) = j >= 0 && j < b.n ? b.work(2, j + 1) : 1e-12;
    work(3, i) = j >= 0 && j < b.n ? b.work(3, j + 1) : std::isfinite(x) ? (x - 1) * b.h + b.ng1 * b.h : x;
  }
  ASSERT_LE(noff, n - n % 8);  // all of them on the lanes
  const LindepGrid g = lindep_grid(b.ng1, b.h, b.w, b.nsam);
  std::vector<double> plain;
  double term[lindep_term_size];
  for (int i = 1; i <= n; ++i)
    if (!nowhere(i) && lindep_term(work, i, g, term)) plain.insert(plain.end(), term, term + lindep_term_size);
  ASSERT_LT(plain.size(), static_cast<std::size_t>(n) * lindep_term_size);  // some deposit nothing
  // The density of those terms added one by one.
  std::vector<double> whole(b.nsam), mom(static_cast<std::size_t>(b.nsam + 2 * dep_cut) * dep_terms),
      cf(51 * dep_terms);
  lindep_clear(b.nsam, whole.data(), mom.data());
  lindep_add_terms(plain.data(), static_cast<int>(plain.size() / lindep_term_size), g, whole.data(), mom.data());
  lindep_spread_coefficients(b.h, b.w, cf.data());
  lindep_spread(b.nsam, cf.data(), mom.data(), whole.data());
  for (LaneIsa isa : {LaneIsa::none, LaneIsa::sse2, LaneIsa::avx2, LaneIsa::avx512}) {
    if (isa > widest_lane_isa()) continue;
    push_lanes.isa = isa;
    std::vector<double> lanes(static_cast<std::size_t>(n) * lindep_term_size);
    const int m = lindep_terms(work, 1, n, g, lanes.data());
    lanes.resize(static_cast<std::size_t>(m) * lindep_term_size);
    ASSERT_EQ(lanes.size(), plain.size()) << int(isa);
    EXPECT_EQ(std::memcmp(lanes.data(), plain.data(), plain.size() * sizeof(double)), 0) << int(isa);
    std::vector<double> dens(b.nsam);
    lindep(work, n, b.ng1, b.h, b.w, b.nsam, dens.data());
    EXPECT_EQ(std::memcmp(dens.data(), whole.data(), whole.size() * sizeof(double)), 0) << int(isa);
  }
  push_lanes.isa = widest_lane_isa();
}

}  // namespace
}  // namespace kalindor::testing
