// Push through the element fields, checked against closed forms: straight
// lines in drifts, circles in uniform bends, the thin lens and the thick
// quadrupole.
#include "kalindor/motion/push.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "../driver/lattice_fixture.h"

namespace kalindor {
namespace {

using namespace kalindor::testing;

fortio::Array<double, 2> no_force;

double* state(int i) { return &ptccom.xph(1, i); }

void push_bunch(double ct0, double ct1) {
  trkbch(ptccom.npart, ptccom.xph, ptccom.iph, ct0, ct1, 0, 1, no_force, no_force, false);
}

void place() {
  int err = 0;
  inila2(err);
  ASSERT_EQ(err, 0);
}

TEST(Push, StraightLineWithoutLattice) {
  const double p = 3.0, beta = beta_of(p);
  bunch(1, p);
  ptccom.xph(5, 1) = 0.3;
  ptccom.xph(6, 1) = 0.1;
  push_bunch(0.0, 2.5);
  EXPECT_NEAR(ptccom.xph(1, 1), 2.5 * beta * std::cos(0.1) * std::cos(0.3), 1e-13);
  EXPECT_NEAR(ptccom.xph(2, 1), 2.5 * beta * std::cos(0.1) * std::sin(0.3), 1e-13);
  EXPECT_NEAR(ptccom.xph(3, 1), 2.5 * beta * std::sin(0.1), 1e-13);
  EXPECT_DOUBLE_EQ(ptccom.xph(4, 1), p);
}

// A particle at rest has no direction (its elevation is asin(0/0) as the
// set-up computes it): pushing it must cost one step per advance, not one
// per the largest count of sub-steps, while the others move as usual.
TEST(Push, ParticleAtRestDoesNotStallTheBunch) {
  drift(1.0);
  const double p = 3.0, beta = beta_of(p);
  bunch(2, p);
  ptccom.xph(4, 1) = 0;
  ptccom.xph(6, 1) = std::asin(0.0 / 0.0);
  const auto start = std::chrono::steady_clock::now();
  push_bunch(0.0, 2.5);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_NEAR(ptccom.xph(1, 2), 2.5 * beta, 1e-13);
  EXPECT_EQ(ptccom.iph(1, 2), 2);
}

// Drift of 1 m, sector bend of radius R over the angle phi, drift of 1 m.
struct Sector {
  double radius = 2.0, phi = 0.4;
  void build() {
    drift(1.0);
    bend(radius, radius * phi);
    drift(1.0);
  }
};

// A particle of the reference momentum on the design orbit follows the
// circle of radius R and leaves the bend at the analytic point.
TEST(Push, DesignOrbitOfSectorBend) {
  Sector sb;
  sb.build();
  const double p = 100.0, beta = beta_of(p);
  bunch(1, p);
  place();
  // Crossing points from the boundary search.
  fortio::Array<double, 2> pts({1, 7}, {1, maxlat});
  fbpts(state(1), &ptccom.iph(1, 1), 0.0, pts);
  const double r = sb.radius, phi = sb.phi;
  EXPECT_NEAR(pts(1, 2), 1 + r * std::sin(phi), 1e-10);
  EXPECT_NEAR(pts(2, 2), -r * (1 - std::cos(phi)), 1e-10);
  EXPECT_NEAR(pts(5, 2), -phi, 1e-10);
  EXPECT_NEAR(pts(7, 2), (1 + r * phi) / beta, 1e-10);
  // Inside the bend it stays on the circle about (1, -R).
  for (double frac : {0.1, 0.37, 0.8}) {
    reset_state();
    sb.build();
    bunch(1, p);
    place();
    const double ct = (1 + frac * r * phi) / beta;
    push_bunch(0.0, ct);
    EXPECT_EQ(ptccom.iph(1, 1), 2);
    EXPECT_NEAR(std::hypot(ptccom.xph(1, 1) - 1, ptccom.xph(2, 1) + r), r, 1e-12);
    EXPECT_NEAR(ptccom.xph(5, 1), -frac * phi, 1e-10);
    EXPECT_NEAR(ptccom.xph(3, 1), 0.0, 1e-15);
  }
  // Beyond the bend it runs along the exit tangent.
  reset_state();
  sb.build();
  bunch(1, p);
  place();
  push_bunch(0.0, (1.5 + r * phi) / beta);
  EXPECT_EQ(ptccom.iph(1, 1), 3);
  EXPECT_NEAR(ptccom.xph(1, 1), 1 + r * std::sin(phi) + 0.5 * std::cos(phi), 1e-10);
  EXPECT_NEAR(ptccom.xph(2, 1), -r * (1 - std::cos(phi)) - 0.5 * std::sin(phi), 1e-10);
}

// An off-momentum particle bends on the radius R (1 + delta).
TEST(Push, OffMomentumRadius) {
  for (double delta : {-0.05, 0.02, 0.1}) {
    reset_state();
    Sector sb;
    sb.build();
    const double pref = 200.0, p = pref * (1 + delta), beta = beta_of(p);
    bunch(1, pref);
    ptccom.xph(4, 1) = p;
    place();
    const double rho = sb.radius * (1 + delta);
    push_bunch(0.0, (1 + 0.3 * sb.radius * sb.phi) / beta);
    ASSERT_EQ(ptccom.iph(1, 1), 2);
    EXPECT_NEAR(std::hypot(ptccom.xph(1, 1) - 1, ptccom.xph(2, 1) + rho), rho, 1e-12) << delta;
    // The turn so far is the path length over the particle's own radius.
    EXPECT_NEAR(ptccom.xph(5, 1), -0.3 * sb.radius * sb.phi / rho, 1e-10) << delta;
  }
}

// Bends of more than half a turn, up to rings of one bend and beyond: drift
// 1 m, bend of R = 2 m over the angle a, drift 1 m.  The exit line of such a
// bend also crosses its first part, yet a particle leaves the bend only at
// its end: on the design orbit at (1 + R sin a, -R (1 - cos a)) heading -a,
// off momentum on its own circle of radius R (1 + delta) where that meets
// the exit line, having turned by a + asin((R - rho) sin a / rho).
class LongBend : public ::testing::TestWithParam<double> {};

TEST_P(LongBend, LeftOnlyAtItsEnd) {
  const double a = GetParam(), r = 2.0, pref = 100.0;
  const auto build = [&] {
    reset_state();
    drift(1.0);
    bend(r, r * a);
    drift(1.0);
  };
  for (double delta : {0.0, -0.05, 0.1}) {
    build();
    const double p = pref * (1 + delta), beta = beta_of(p), rho = r * (1 + delta);
    bunch(1, pref);
    ptccom.xph(4, 1) = p;
    place();
    const double turn = a + std::asin((r - rho) * std::sin(a) / rho);
    const double xe = 1 + rho * std::sin(turn), ye = -rho + rho * std::cos(turn);
    fortio::Array<double, 2> pts({1, 7}, {1, maxlat});
    fbpts(state(1), &ptccom.iph(1, 1), 0.0, pts);
    EXPECT_NEAR(pts(1, 2), xe, 1e-9) << delta;
    EXPECT_NEAR(pts(2, 2), ye, 1e-9) << delta;
    EXPECT_NEAR(pts(5, 2), -turn, 1e-9) << delta;
    EXPECT_NEAR(pts(7, 2), (1 + rho * turn) / beta, 1e-9) << delta;
    double ta = 0;
    int found = 0;
    dutarr(ptccom.xph, ptccom.iph, 0.0, 1, 2, ta, found);
    EXPECT_EQ(found, 1);
    EXPECT_NEAR(ta, (1 + rho * turn) / beta, 1e-9) << delta;
    // Pushed in steps of 0.25 m of c*t it stays on its circle in the bend
    // until it has gone round the whole angle, then drifts along the exit
    // tangent.
    double ct = 0;
    for (double frac : {0.1, 0.5, 0.9, 1.0 + 0.5 / (rho * turn)}) {
      const double target = (1 + frac * rho * turn) / beta;
      for (; ct + 0.25 < target; ct += 0.25) push_bunch(ct, ct + 0.25);
      push_bunch(ct, target);
      ct = target;
      const double* y = state(1);
      if (frac < 1) {
        EXPECT_EQ(ptccom.iph(1, 1), 2) << delta << " " << frac;
        EXPECT_NEAR(std::hypot(y[0] - 1, y[1] + rho), rho, 1e-9) << delta << " " << frac;
        EXPECT_NEAR(y[4], -frac * turn, 1e-9) << delta << " " << frac;
      } else {
        EXPECT_EQ(ptccom.iph(1, 1), 3) << delta;
        EXPECT_NEAR(y[0], xe + 0.5 * std::cos(turn), 1e-9) << delta;
        EXPECT_NEAR(y[1], ye - 0.5 * std::sin(turn), 1e-9) << delta;
      }
    }
  }
  // A particle placed on the design orbit a tenth of the way round (beyond
  // the exit line where the bend turns by more than three quarters) is in
  // the bend, and leaves it at its end.
  build();
  const double beta = beta_of(pref);
  bunch(1, pref);
  ptccom.xph(1, 1) = 1 + r * std::sin(0.1 * a);
  ptccom.xph(2, 1) = -r + r * std::cos(0.1 * a);
  ptccom.xph(5, 1) = -0.1 * a;
  place();
  ASSERT_EQ(ptccom.iph(1, 1), 2);
  push_bunch(0.0, (0.9 * r * a + 0.5) / beta);
  EXPECT_EQ(ptccom.iph(1, 1), 3);
  EXPECT_NEAR(ptccom.xph(1, 1), 1 + r * std::sin(a) + 0.5 * std::cos(a), 1e-9);
  EXPECT_NEAR(ptccom.xph(2, 1), -r * (1 - std::cos(a)) - 0.5 * std::sin(a), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Turns, LongBend, ::testing::Values(3.0, 4.5, 5.0, 2 * pi, 2 * pi + 3, 20.0));

// Long bends turning either way, crossed forward and backward: a reference
// particle on the design orbit 0.5 m before the bend of R = 2 m over the
// angle a (turning clockwise for R > 0, anticlockwise for R < 0) finds the
// bend's exit at (1 + R sin a, -/+ R (1 - cos a)) at the c*t of the path
// length to it; sent back from 0.5 m beyond the exit it finds the exit and
// then the entrance at (1, 0).
TEST(Push, LongBendsEitherWayForwardAndBackward) {
  const double r = 2.0, pref = 100.0, beta = beta_of(pref);
  for (double a : {1.5 * pi, 2 * pi, 5.0})
    for (double sense : {1.0, -1.0}) {
      reset_state();
      drift(1.0);
      bend(sense * r, r * a);
      drift(1.0);
      const double xe = 1 + r * std::sin(a), ye = -sense * r * (1 - std::cos(a)), he = -sense * a;
      bunch(1, pref);
      ptccom.xph(1, 1) = 0.5;
      place();
      fortio::Array<double, 2> pts({1, 7}, {1, maxlat});
      fbpts(state(1), &ptccom.iph(1, 1), 0.0, pts);
      EXPECT_NEAR(pts(1, 2), xe, 1e-9) << a << " " << sense;
      EXPECT_NEAR(pts(2, 2), ye, 1e-9) << a << " " << sense;
      EXPECT_NEAR(pts(7, 2), (0.5 + r * a) / beta, 1e-9) << a << " " << sense;
      // Beyond the exit (a place the placement by boundary lines cannot
      // tell from the first drift once the path has turned back).
      const double y[6] = {xe + 0.5 * std::cos(he), ye + 0.5 * std::sin(he), 0, pref, he, 0};
      const int iy[2] = {3, 0};
      fbpts(y, iy, 0.0, pts);
      EXPECT_NEAR(pts(1, 2), xe, 1e-9) << a << " " << sense;
      EXPECT_NEAR(pts(2, 2), ye, 1e-9) << a << " " << sense;
      EXPECT_NEAR(pts(7, 2), -0.5 / beta, 1e-9) << a << " " << sense;
      EXPECT_NEAR(pts(1, 1), 1, 1e-9) << a << " " << sense;
      EXPECT_NEAR(pts(2, 1), 0, 1e-9) << a << " " << sense;
      EXPECT_NEAR(std::remainder(pts(5, 1), 2 * pi), 0, 1e-9) << a << " " << sense;
      EXPECT_NEAR(pts(7, 1), -(0.5 + r * a) / beta, 1e-9) << a << " " << sense;
    }
}

// A thin quadrupole of strength k and length l focuses a parallel ray to the
// axis at the distance f = 1 / (k l) and defocuses it vertically.
TEST(Push, ThinQuadrupoleIsThinLens) {
  const double k = 2.5, l = 0.2, f = 1 / (k * l);
  int err = 0;
  position(0, rel(1.0), "lens", false, err);
  thnset(l, k, err);
  ASSERT_EQ(err, 0);
  drift(0.5 * f);
  const double p = 1000.0, u0 = 1e-3, z0 = 2e-3;
  bunch(1, p);
  ptccom.xph(2, 1) = u0;
  ptccom.xph(3, 1) = z0;
  place();
  push_bunch(0.0, 1.2);
  ASSERT_EQ(ptccom.iph(1, 1), 2);
  const double x = ptccom.xph(1, 1), y = ptccom.xph(2, 1), z = ptccom.xph(3, 1);
  const double th = ptccom.xph(5, 1), ps = ptccom.xph(6, 1);
  EXPECT_NEAR(std::tan(th), -k * l * u0, 1e-15);
  // Straight-line continuation to the focal plane x = 1 + f.
  const double dx = 1 + f - x;
  EXPECT_NEAR(y + dx * std::tan(th), 0.0, 1e-13);
  EXPECT_NEAR(z + dx * std::tan(ps) / std::cos(th), 2 * z0, 1e-13);
  EXPECT_DOUBLE_EQ(ptccom.xph(4, 1), p);
}

// In a thick quadrupole a paraxial ray follows cos / cosh of sqrt(k) s; an
// on-axis ray feels no field, also when the axis is shifted.
TEST(Push, ThickQuadrupoleMatrix) {
  const double k = 2.0, len = 0.5, p = 500.0;
  drift(1.0);
  quad_exit(len, k);
  drift(1.0);
  bunch(3, p);
  const double u0 = 1e-5, z0 = 1e-5;
  ptccom.xph(2, 2) = u0;
  ptccom.xph(3, 3) = z0;
  place();
  fortio::Array<double, 2> pts({1, 7}, {1, maxlat});
  const double w = std::sqrt(k) * len;
  fbpts(state(1), &ptccom.iph(1, 1), 0.0, pts);
  EXPECT_NEAR(pts(2, 2), 0.0, 1e-15);
  EXPECT_NEAR(pts(5, 2), 0.0, 1e-15);
  fbpts(state(2), &ptccom.iph(1, 2), 0.0, pts);
  EXPECT_NEAR(pts(2, 2), u0 * std::cos(w), 1e-6 * u0);
  EXPECT_NEAR(std::tan(pts(5, 2)), -u0 * std::sqrt(k) * std::sin(w), 1e-6 * u0);
  fbpts(state(3), &ptccom.iph(1, 3), 0.0, pts);
  EXPECT_NEAR(pts(3, 2), z0 * std::cosh(w), 1e-6 * z0);
  EXPECT_NEAR(std::tan(pts(6, 2)), z0 * std::sqrt(k) * std::sinh(w), 1e-6 * z0);

  reset_state();
  drift(1.0);
  quad_exit(len, k, 0.01, -0.02);
  drift(1.0);
  bunch(1, p);
  ptccom.xph(2, 1) = 0.01;
  ptccom.xph(3, 1) = -0.02;
  place();
  fbpts(state(1), &ptccom.iph(1, 1), 0.0, pts);
  EXPECT_NEAR(pts(2, 2), 0.01, 1e-15);
  EXPECT_NEAR(pts(3, 2), -0.02, 1e-15);
  EXPECT_NEAR(pts(6, 2), 0.0, 1e-15);
}

TEST(Push, BackwardAdvanceUsesTheBoundaryBehind) {
  drift(1.0);
  drift(1.0);
  const double p = 5.0, beta = beta_of(p);
  bunch(1, p, 10.0);
  ptccom.xph(1, 1) = 1.5;
  place();
  ASSERT_EQ(ptccom.iph(1, 1), 2);
  double* y = state(1);
  int r = 2, turns = 0;
  bool crossed = false;
  double ct = 10.0;
  trkone(y, r, turns, crossed, ct, 0.0, 0, 1, nullptr, nullptr, false);
  EXPECT_TRUE(crossed);
  EXPECT_EQ(r, 1);
  EXPECT_NEAR(y[0], 1.0, 1e-14);
  EXPECT_NEAR(ct, 10.0 - 0.5 / beta, 1e-12);
}

// A particle whose circle misses the boundary line goes round to the target
// without crossing, and the arrival search says it never arrives.
TEST(Push, CircleMissingTheBoundary) {
  drift(1.0);
  bend(1.0, 1.0);
  const double pref = 100.0;
  bunch(2, pref);
  ptccom.xph(1, 2) = 1.0;
  ptccom.xph(4, 2) = 0.1 * pref;  // radius 0.1 m
  place();
  ASSERT_EQ(ptccom.iph(1, 2), 2);
  double* y = state(2);
  int r = 2, turns = 0;
  bool crossed = false;
  double ct = 0;
  trkone(y, r, turns, crossed, ct, 3.0, 0, 1, nullptr, nullptr, false);
  EXPECT_FALSE(crossed);
  EXPECT_EQ(r, 2);
  EXPECT_DOUBLE_EQ(ct, 3.0);
  EXPECT_NEAR(std::hypot(y[0] - 1.0, y[1] + 0.1), 0.1, 1e-12);

  double arrival = -1;
  int found = 1;
  ::testing::internal::CaptureStdout();
  dutarr(ptccom.xph, ptccom.iph, 3.0, 2, 2, arrival, found);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(found, 0);
  EXPECT_NE(out.find("dutarr: particle        2 does not reach field boundary   2"), std::string::npos)
      << out;
}

TEST(Push, ArrivalTimesAndDutyLookAhead) {
  drift(1.0);
  drift(1.0);
  drift(1.0, "duty", true);
  const double p = 4.0, beta = beta_of(p);
  bunch(3, p);
  ptccom.xph(1, 1) = 0.2;
  ptccom.xph(1, 2) = 1.4;
  ptccom.xph(1, 3) = 2.9;
  place();
  double ta = 0;
  int found = 0;
  dutarr(ptccom.xph, ptccom.iph, 0.0, 1, 3, ta, found);
  EXPECT_EQ(found, 1);
  EXPECT_NEAR(ta, 2.8 / beta, 1e-12);
  dutarr(ptccom.xph, ptccom.iph, 0.0, 3, 1, ta, found);
  EXPECT_EQ(found, 0);  // already beyond boundary 1

  int next = 0, highest = 0, err = 0;
  double t1 = 0, t2 = 0;
  dutfnd(next, found, t1, t2, highest, err);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(next, 3);
  EXPECT_EQ(highest, 3);
  EXPECT_NEAR(t1, 0.1 / beta, 1e-12);
  EXPECT_NEAR(t2, 2.8 / beta, 1e-12);
  EXPECT_EQ(err, 0);

  latcom.duty[3] = false;
  dutfnd(next, found, t1, t2, highest, err);
  EXPECT_EQ(found, 0);
}

TEST(Push, DiscreteFreeRegionWarnsOncePerRun) {
  drift(1.0);
  int err = 0;
  position(0, rel(1.0), "free", false, err);
  dfrset(7, 0, 0, err);
  drift(1.0);
  bunch(2, 10.0);
  ptccom.xph(1, 2) = 0.5;
  ::testing::internal::CaptureStdout();
  place();
  push_bunch(0.0, 4.0);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string msg = " nothing implemented for this case\n";
  ASSERT_NE(out.find(msg), std::string::npos);
  EXPECT_EQ(out.find(msg, out.find(msg) + 1), std::string::npos) << out;
  EXPECT_EQ(ptccom.iph(1, 1), 4);
  EXPECT_NEAR(ptccom.xph(2, 1), 0.0, 1e-15);  // field-free
}

TEST(Rkdumb, StepBelowResolutionPausesAndGoesOn) {
  double y[1] = {0};
  const double rec[nfield] = {};
  ::testing::internal::CaptureStdout();
  rkdumb(
      y, 1, 1e20, 1e20 + 65536, 16, [](double, const double*, double* d, const double*, int) { d[0] = 1; },
      rec, nfield);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.substr(0, 36), " stepsize not significant in rkdumb\n");
  EXPECT_GT(y[0], 0.0);  // the integration went on
}

}  // namespace
}  // namespace kalindor
