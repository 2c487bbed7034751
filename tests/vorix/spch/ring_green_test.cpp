// The field of a thin charged ring against the exact field, the gradient of
// the ring potential K(k) / sqrt(B).
#include "vorix/spch/ring_green.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "ring_field_exact.h"
#include "vorix/core/constants.h"

namespace vorix {
namespace {

constexpr double mm = 1e-3;

// The reference field is minus the gradient of the ring potential (central
// differences), and on the axis the field of a ring of charge in closed form.
TEST(ExactRingField, IsTheGradientOfTheRingPotential) {
  const double a = 1 * mm, h = 1e-7 * mm;
  for (auto [r, z] : {std::pair{0.5, 0.5}, {1.5, 0.2}, {3.0, -4.0}, {1.0, 0.05}}) {
    const auto f = test::exact_ring_field(a, 0, r * mm, z * mm);
    const double er = -(test::ring_potential(a, 0, r * mm + h, z * mm) -
                        test::ring_potential(a, 0, r * mm - h, z * mm)) / (2 * h);
    const double ez = -(test::ring_potential(a, 0, r * mm, z * mm + h) -
                        test::ring_potential(a, 0, r * mm, z * mm - h)) / (2 * h);
    EXPECT_NEAR(f.er, er, 1e-6 * std::hypot(er, ez));
    EXPECT_NEAR(f.ez, ez, 1e-6 * std::hypot(er, ez));
  }
}

// A 1 mm ring at z = 0 seen from points in each of the three ranges of m1:
// on the axis (far series), near the ring (logarithmic form) and in between.
TEST(Greensfct, MatchesTheExactRingField) {
  struct Point {
    double r, z;
  } points[] = {{0, 1}, {0.5, 0.5}, {1.5, 0.2}, {1.0, 0.05}, {3, 4}, {0.2, -2}, {1.02, 0}};
  for (const Point& p : points) {
    SCOPED_TRACE(testing::Message() << "r = " << p.r << " mm, z = " << p.z << " mm");
    double er, ez;
    greensfct(1 * mm, 0, p.r * mm, p.z * mm, er, ez);
    const auto exact = test::exact_ring_field(1 * mm, 0, p.r * mm, p.z * mm);
    const double mag = std::hypot(exact.er, exact.ez);
    EXPECT_NEAR(er, exact.er, 2e-3 * mag);
    EXPECT_NEAR(ez, exact.ez, 2e-3 * mag);
  }
}

// On the axis every ring is in the far range with k = 0: the series is exact.
TEST(Greensfct, OnTheAxisIsTheClosedForm) {
  const double a = 2.5 * mm;
  for (double z : {-7.0 * mm, -0.3 * mm, 0.01 * mm, 4.0 * mm}) {
    double er, ez;
    const double za = 1.0 * mm, delta = za - z;
    greensfct(a, za, 0, z, er, ez);
    EXPECT_EQ(er, 0);
    EXPECT_NEAR(ez, -(pi / 2) * delta / std::pow(a * a + delta * delta, 1.5), 1e-13 * std::abs(ez));
  }
}

// In the ring's plane ez is 0 exactly in every range of m1, and on the ring
// itself the whole field is 0 instead of infinite.
TEST(Greensfct, ZeroInTheRingPlaneAndOnTheRing) {
  for (double r : {0.0, 0.3 * mm, 0.999 * mm, 1.001 * mm, 10 * mm}) {
    double er = -1, ez = -1;
    greensfct(1 * mm, 0.4 * mm, r, 0.4 * mm, er, ez);
    EXPECT_EQ(ez, 0.0) << r;
  }
  double er = -1, ez = -1;
  greensfct(1 * mm, 0.4 * mm, 1 * mm, 0.4 * mm, er, ez);
  EXPECT_EQ(er, 0.0);
  EXPECT_EQ(ez, 0.0);
  double f = -1;
  const double p[2] = {1 * mm, 0.4 * mm};
  greensfctn(1, p, 1 * mm, 0.4 * mm, f);
  EXPECT_EQ(f, 0.0);
}

// Points on either side of the two branch limits of m1 (a point level with
// the ring radius, its offset chosen for m1).  The middle form is within 1e-4
// of the exact field on both of its limits; the near form drops the m1 terms
// of K and E and the far series stops at first order in k^2, so each is off
// by what it drops at its limit: about 6e-3 and 1e-3 of the field.
TEST(Greensfct, BranchLimitsOfM1) {
  const double a = 1 * mm;
  struct Side {
    double m1;
    double tol;  // relative to the field's magnitude
  } sides[] = {
      {0.003 * (1 - 1e-9), 6e-3},
      {0.003 * (1 + 1e-9), 1e-4},
      {ring_green::m1_far * (1 - 1e-9), 1e-4},
      {ring_green::m1_far * (1 + 1e-9), 1e-3},
  };
  for (const Side& s : sides) {
    SCOPED_TRACE(testing::Message() << "m1 = " << s.m1);
    const double delta = std::sqrt(4 * a * a * s.m1 / (1 - s.m1));
    double er, ez;
    greensfct(a, delta, a, 0, er, ez);
    const auto exact = test::exact_ring_field(a, delta, a, 0);
    const double mag = std::hypot(exact.er, exact.ez);
    EXPECT_NEAR(er, exact.er, s.tol * mag);
    EXPECT_NEAR(ez, exact.ez, s.tol * mag);
  }
}

// The cubature integrand is the ring field times the ring radius, with the
// middle form also close to the ring; other flags leave the result alone.
TEST(Greensfctn, IsTheRingFieldTimesTheRadius) {
  struct Point {
    double r, z;
  } points[] = {{0.5, 0.5}, {3, 4}, {0.0, 1.0}, {1.0, 0.05}};
  const double rp = 1 * mm, zp = 0.2 * mm;
  const double p[2] = {rp, zp};
  for (const Point& q : points) {
    SCOPED_TRACE(testing::Message() << "r = " << q.r << " mm, z = " << q.z << " mm");
    double er, ez, fr = 0, fz = 0;
    greensfctn(1, p, q.r * mm, q.z * mm, fr);
    greensfctn(2, p, q.r * mm, q.z * mm, fz);
    const auto exact = test::exact_ring_field(rp, zp, q.r * mm, q.z * mm);
    const double mag = std::hypot(exact.er, exact.ez) * rp;
    EXPECT_NEAR(fr, exact.er * rp, 1e-4 * mag);
    EXPECT_NEAR(fz, exact.ez * rp, 1e-4 * mag);
    if (q.r != 1.0) {  // away from the ring both routines take the same form
      greensfct(rp, zp, q.r * mm, q.z * mm, er, ez);
      EXPECT_NEAR(fr, er * rp, 1e-14 * mag);
      EXPECT_NEAR(fz, ez * rp, 1e-14 * mag);
    }
  }
  double f = 42;
  greensfctn(3, p, 0.5 * mm, 0.5 * mm, f);
  EXPECT_EQ(f, 42);
}

}  // namespace
}  // namespace vorix
