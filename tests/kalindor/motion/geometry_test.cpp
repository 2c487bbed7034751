// Geometry of the reference path: boundaries of straight and curved regions,
// their order, the placing of particles in regions and particle 1's crossings.
#include "kalindor/motion/geometry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <ostream>

#include "../core/input_fixture.h"
#include "kalindor/driver/lattice.h"
#include "kalindor/driver/particles.h"
#include "../driver/lattice_fixture.h"
#include "../driver/layer_input.h"

namespace kalindor {
namespace {

using namespace kalindor::testing;

struct ArcCase {
  double r, ds;
};

// The case by its radius and path length in test listings.
void PrintTo(const ArcCase& c, std::ostream* os) { *os << "r " << c.r << " m, ds " << c.ds << " m"; }

class ArcGeometry : public ::testing::TestWithParam<ArcCase> {};

// An arc of radius r and path length ds turns the path by phi = ds / r
// (clockwise for r > 0) and ends a chord of 2 r sin(phi / 2) from its start.
TEST_P(ArcGeometry, ChordTangentAndPathLength) {
  const auto [r, ds] = GetParam();
  drift(1.0);
  bend(r, ds);
  drift(2.0);
  ASSERT_EQ(latcom.nfb, 3);
  const auto& b = latcom.fbd;
  const double phi = ds / r;
  const double chord = std::hypot(b(1, 2) - b(1, 1), b(2, 2) - b(2, 1));
  EXPECT_NEAR(chord, std::fabs(2 * r * std::sin(phi / 2)), 1e-12);
  // Clockwise for r > 0: the centre lies at (1, -r).
  EXPECT_NEAR(b(1, 2), 1 + r * std::sin(phi), 1e-12);
  EXPECT_NEAR(b(2, 2), -r * (1 - std::cos(phi)), 1e-12);
  EXPECT_NEAR(b(3, 2), std::cos(-phi), 1e-12);
  EXPECT_NEAR(b(4, 2), std::sin(-phi), 1e-12);
  // Boundaries perpendicular to the path when no angle is given.
  EXPECT_NEAR(b(5, 2), b(3, 2), 1e-15);
  EXPECT_NEAR(b(6, 2), b(4, 2), 1e-15);
  EXPECT_DOUBLE_EQ(b(8, 2), r);
  // Path coordinates increase by the path lengths, in order.
  EXPECT_DOUBLE_EQ(b(7, 1), 1.0);
  EXPECT_DOUBLE_EQ(b(7, 2), 1.0 + ds);
  EXPECT_DOUBLE_EQ(b(7, 3), 3.0 + ds);
  // The following drift continues along the exit tangent.
  EXPECT_NEAR(b(1, 3), b(1, 2) + 2 * std::cos(phi), 1e-12);
  EXPECT_NEAR(b(2, 3), b(2, 2) - 2 * std::sin(phi), 1e-12);
  EXPECT_DOUBLE_EQ(b(8, 3), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Arcs, ArcGeometry,
                         ::testing::Values(ArcCase{1.0, 0.5}, ArcCase{-2.0, 1.0}, ArcCase{10.0, 0.1},
                                           ArcCase{0.5, 3.0}));

TEST(Geometry, AbsoluteLineAfterStraightRegion) {
  drift(1.0);
  int err = 0;
  position(0, abs_line(3.0, 0), "undefined", false, err);
  ASSERT_EQ(err, 0);
  EXPECT_DOUBLE_EQ(latcom.fbd(1, 2), 3.0);
  EXPECT_DOUBLE_EQ(latcom.fbd(2, 2), 0.0);
  EXPECT_DOUBLE_EQ(latcom.fbd(5, 2), 1.0);
  EXPECT_DOUBLE_EQ(latcom.fbd(7, 2), 3.0);
  // An absolute first boundary: the path meets X = rho / cos(psi) on the X axis.
  reset_state();
  position(0, abs_line(2.0, 60), "undefined", false, err);
  ASSERT_EQ(err, 0);
  EXPECT_NEAR(latcom.fbd(1, 1), 4.0, 1e-12);
  EXPECT_NEAR(latcom.fbd(6, 1), std::sin(pi / 3), 1e-15);
}

// An arc continued to an absolute line stops at the first meeting point
// going forward.
TEST(Geometry, AbsoluteArcToLine) {
  drift(1.0);
  int err = 0;
  // Circle of radius 1 about (1, -1) meets X = 1.5 at turning angles pi/6 and 5 pi/6.
  position(1.0, abs_line(1.5, 0), "undefined", true, err);
  ASSERT_EQ(err, 0);
  EXPECT_NEAR(latcom.fbd(7, 2) - 1.0, pi / 6, 1e-12);
  EXPECT_NEAR(latcom.fbd(1, 2), 1.5, 1e-12);
  EXPECT_NEAR(latcom.fbd(2, 2), -(1 - std::cos(pi / 6)), 1e-12);
  // The quarter circle down to Y = -1 (normal (0, -1), rho = 1).
  reset_state();
  drift(1.0);
  position(1.0, abs_line(1.0, -90), "undefined", true, err);
  ASSERT_EQ(err, 0);
  EXPECT_NEAR(latcom.fbd(7, 2) - 1.0, pi / 2, 1e-12);
  EXPECT_NEAR(latcom.fbd(1, 2), 2.0, 1e-12);
  EXPECT_NEAR(latcom.fbd(2, 2), -1.0, 1e-12);
  EXPECT_NEAR(latcom.fbd(4, 2), -1.0, 1e-12);
}

TEST(Geometry, RelativeEdgeAngleTurnsTheNormal) {
  drift(1.0);
  int err = 0;
  position(2.0, {undef, undef, 1.0, 0.1}, "undefined", true, err);
  ASSERT_EQ(err, 0);
  const double th = std::atan2(latcom.fbd(4, 2), latcom.fbd(3, 2));
  EXPECT_NEAR(th, -0.5, 1e-12);
  EXPECT_NEAR(std::atan2(latcom.fbd(6, 2), latcom.fbd(5, 2)), -0.4, 1e-12);
}

// "psi" without "rho" in a bend: the arc is relative (delta_s), the normal absolute.
TEST(Geometry, PsiWithoutRhoInABendIsARelativeArc) {
  drift(1.0);
  int err = 0;
  position(1.0, {undef, 0.2, 0.3, undef}, "undefined", true, err);
  ASSERT_EQ(err, 0);
  EXPECT_NEAR(latcom.fbd(7, 2), 1.3, 1e-15);
  EXPECT_NEAR(std::atan2(latcom.fbd(4, 2), latcom.fbd(3, 2)), -0.3, 1e-12);
  EXPECT_NEAR(latcom.fbd(5, 2), std::cos(0.2), 1e-15);
  EXPECT_NEAR(latcom.fbd(6, 2), std::sin(0.2), 1e-15);
}

struct PositionError {
  const char* name;
  double r;
  std::array<double, 4> values;
  bool first;
  const char* message;
};

// The case by its name in test listings.
void PrintTo(const PositionError& c, std::ostream* os) { *os << c.name; }

class PositionErrors : public ::testing::TestWithParam<PositionError> {};

TEST_P(PositionErrors, FailWithTheirMessage) {
  const auto& c = GetParam();
  if (!c.first) drift(1.0);
  int err = 0;
  ::testing::internal::CaptureStdout();
  position(c.r, c.values, "m", false, err);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(err, 0);
  EXPECT_EQ(out, kalindor_test::msg_line(c.message));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PositionErrors,
    ::testing::Values(
        PositionError{"first", 0, {undef, 0, undef, undef}, true, "error in position: first field boundary"},
        PositionError{"later", 0, {undef, undef, undef, 0.2}, false, "error in position"},
        PositionError{"arc", 1, {2.0, undef, undef, undef}, false, "error in position, arc definition"},
        PositionError{
            "negative", 1, {undef, undef, -0.1, undef}, false, "error in position, relative arc definition"},
        PositionError{
            "missed", 1, {5.0, 0, undef, undef}, false, "error in position, absolute arc definition"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Geometry, BoundaryLimit) {
  for (int k = 1; k <= maxlat; ++k) drift(0.1);
  int err = 0;
  ::testing::internal::CaptureStdout();
  position(0, rel(0.1), "undefined", false, err);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            kalindor_test::msg_line("error in position: increase maxlat (latcom)"));
  EXPECT_EQ(err, 1);
  EXPECT_EQ(latcom.nfb, maxlat);
}

TEST(Inila2, EqualPathCoordinatesFail) {
  drift(1.0);
  drift(0.0);
  bunch(1, 100);
  int err = 0;
  ::testing::internal::CaptureStdout();
  inila2(err);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            kalindor_test::msg_line("error in inila2: non positive distance between fbs"));
  EXPECT_EQ(err, 1);
}

TEST(Inila2, PlacesParticlesInRegions) {
  drift(1.0);
  drift(1.0);
  drift(1.0);
  bunch(5, 100);
  const double xs[5] = {0.0, 0.5, 1.0, 2.5, 4.0};  // 1.0 lies on boundary 1
  for (int i = 1; i <= 5; ++i) ptccom.xph(1, i) = xs[i - 1];
  int err = 0;
  inila2(err);
  ASSERT_EQ(err, 0);
  const int expected[5] = {1, 1, 2, 3, 4};
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(ptccom.iph(1, i), expected[i - 1]) << "particle " << i;
  EXPECT_TRUE(ptccom.regions_assigned);
  EXPECT_TRUE(latcom.lvalid);
  // Once placed, particles keep the region the push maintains.
  ptccom.iph(1, 2) = 3;
  inila2(err);
  EXPECT_EQ(ptccom.iph(1, 2), 3);
  // A new lattice places them anew.
  latcom.lvalid = false;
  inila2(err);
  EXPECT_EQ(ptccom.iph(1, 2), 1);
}

TEST(Inila2, CurvatureTable) {
  drift(1.0);
  drift(2.0);
  bunch(1, 100);
  int err = 0;
  inila2(err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(latcom.nseg, 1);
  EXPECT_DOUBLE_EQ(latcom.crv(1, 1), 1.0);
  EXPECT_DOUBLE_EQ(latcom.crv(2, 1), 0.0);

  reset_state();
  drift(1.0);       // 1: s = 1
  bend(5.0, 0.5);   // 2: s = 1.5, arc
  drift(1.0);       // 3: s = 2.5, straight
  bend(-4.0, 0.5);  // 4: s = 3,   arc
  drift(1.0);       // 5: s = 4
  bunch(1, 100);
  inila2(err);
  ASSERT_EQ(err, 0);
  ASSERT_EQ(latcom.nseg, 4);
  const double s[4] = {1.0, 1.5, 2.5, 3.0}, r[4] = {5.0, 0.0, -4.0, 0.0};
  for (int j = 1; j <= 4; ++j) {
    EXPECT_NEAR(latcom.crv(1, j), s[j - 1], 1e-12) << j;
    EXPECT_DOUBLE_EQ(latcom.crv(2, j), r[j - 1]) << j;
  }
}

// Particle 1 crosses each boundary of a drift at c*t = ctptcl + distance / beta,
// also the boundaries behind it.
TEST(Inila2, CrossingTimesOfParticleOne) {
  drift(1.0);
  drift(1.0);
  drift(3.0);
  const double p = 2.0, beta = beta_of(p);
  bunch(1, p, 7.0);
  ptccom.xph(1, 1) = 1.5;
  int err = 0;
  inila2(err);
  ASSERT_EQ(err, 0);
  const double x[3] = {1.0, 2.0, 5.0};
  for (int k = 1; k <= 3; ++k) EXPECT_NEAR(latcom.ctfb(k), 7.0 + (x[k - 1] - 1.5) / beta, 1e-12) << k;
}

TEST(Fbpts, PointsCarryTheBendingRadius) {
  drift(1.0);
  bend(3.0, 0.6);
  drift(1.0);
  const double pref = 50;
  bunch(1, pref);
  ptccom.xph(4, 1) = 1.1 * pref;
  int err = 0;
  inila2(err);
  fortio::Array<double, 2> pts({1, 7}, {1, maxlat});
  fbpts(&ptccom.xph(1, 1), &ptccom.iph(1, 1), 0.0, pts);
  EXPECT_DOUBLE_EQ(pts(4, 1), 0.0);
  EXPECT_NEAR(pts(4, 2), 3.0 * 1.1, 1e-12);
  EXPECT_DOUBLE_EQ(pts(4, 3), 0.0);
}

// A particle whose path never meets the next boundary ends the search with a
// message naming it and the boundary.
TEST(Fbpts, UnreachableBoundaryStops) {
  drift(1.0);
  drift(1.0, "far");
  bunch(1, 10);
  ptccom.xph(1, 1) = 1.5;
  ptccom.iph(1, 1) = 2;
  ptccom.xph(5, 1) = pi;  // heading backwards
  fortio::Array<double, 2> pts({1, 7}, {1, maxlat});
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(fbpts(&ptccom.xph(1, 1), &ptccom.iph(1, 1), 0.0, pts, 1), ProgramStop);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" error in fbpts (1)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("particle        1 does not reach field boundary   2  far"), std::string::npos) << out;
}

// A first particle that can never meet the first boundary (at rest, or
// moving along or nearly along the boundary line) ends inila2 at once with a message naming
// it and the boundary, instead of integrating its path for hours.
TEST(Inila2, ParticleThatNeverMeetsTheFirstBoundaryStopsAtOnce) {
  struct Case {
    const char* what;
    const char* row;  // particle 1: X Y V pX pY pV q
  };
  for (const Case& c : {Case{"at rest", "0 0 0 0 0 0 1e-12"},
                        Case{"across the path", "0 0 0 0 1e6 0 1e-12"},
                        Case{"nearly across the path", "0 0 0 1e-3 1e6 0 1e-12"}}) {
    LayerInput in(std::string("lattice { quadrupole { position { delta_s = 1 marker = q1 }\n"
                              " properties { strength = 2 } position { delta_s = 0.5 } } }\n"
                              "particles { array = 0 0 0 0 0 0 0\n") +
                  c.row + "\n 0 0 0 1e3 0 0 1e-12 }\n");
    int err = 0;
    in.run("lattice", lattice, err);
    ASSERT_EQ(err, 0) << c.what;
    in.run("particles", particles, err);
    ASSERT_EQ(err, 0) << c.what;
    const auto start = std::chrono::steady_clock::now();
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(inila2(err), ProgramStop) << c.what;
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.what;
    EXPECT_NE(out.find(" error in fbpts (1)\n particle        1 does not reach field boundary   1  q1"),
              std::string::npos)
        << c.what << "\n" << out;
  }
}

}  // namespace
}  // namespace kalindor
