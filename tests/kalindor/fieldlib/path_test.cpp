#include "kalindor/fieldlib/path.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "../driver/lattice_fixture.h"
#include "kalindor/fieldlib/fldlib.h"

namespace kalindor::testing {
namespace {

constexpr double mom = 1e4;  // 5 GeV electrons

// A lattice of stretches (radius, length; radius 0 for a drift) and one
// particle on a straight stretch at lattice path coordinate s_ref, with its
// path built at c*t 0.
struct Line {
  std::vector<std::pair<double, double>> parts;
  double s_ref;
};

void build(const Line& l) {
  reset_state();
  for (const auto& [r, ds] : l.parts) {
    if (r == 0)
      drift(ds);
    else
      bend(r, ds);
  }
  bunch(1, mom);
  const auto& b = latcom.fbd;
  // The first boundary at or ahead of s_ref; the stretch before it is straight.
  int k = 1;
  while (k < latcom.nfb && b(7, k) < l.s_ref) ++k;
  const double d = b(7, k) - l.s_ref;
  ptccom.xph(1, 1) = b(1, k) - d * b(3, k);
  ptccom.xph(2, 1) = b(2, k) - d * b(4, k);
  ptccom.xph(5, 1) = std::atan2(b(4, k), b(3, k));
  ptccom.xph(7, 1) = 1e-12;
  int err = 0;
  inila2(err);
  ASSERT_EQ(err, 0);
  setpth(&ptccom.xph(1, 1), ptccom.iph(1, 1), latcom.nfb, 0.0);
}

PathRecord at(double s) {
  PathRecord r{};
  path(s, 31, r);
  return r;
}

// drift 1, bend R = 10 over 2 m, drift 1; the particle 0.5 m before the bend.
const Line bend_line{{{0, 1}, {10, 2}, {0, 1}}, 0.5};

TEST(ReferencePath, PointsLimitsAndFrameOfADriftBendDrift) {
  build(bend_line);
  const auto& p = pthcom;
  ASSERT_EQ(p.n, 4);
  EXPECT_EQ(p.k, 1);
  const double s[4] = {0, 0.5, 2.5, 3.5};
  for (int i = 1; i <= 4; ++i) EXPECT_NEAR(p.s(i), s[i - 1], 1e-12) << i;
  EXPECT_TRUE(p.straight(1));
  EXPECT_FALSE(p.straight(2));
  EXPECT_FALSE(p.small(2));
  EXPECT_NEAR(p.seg(3, 2), 0.1, 1e-12);
  EXPECT_TRUE(p.straight(3));
  // The extent handed to the field library: 1 m beyond the first point and
  // the reference, the shortest stretch between boundaries, half the length.
  EXPECT_NEAR(fldcom.slow, -1, 1e-12);
  EXPECT_NEAR(fldcom.shigh, 1, 1e-12);
  EXPECT_NEAR(fldcom.sstpma, 1, 1e-12);
  EXPECT_NEAR(fldcom.rintma, 1.75, 1e-12);
  // The reference particle is the origin; it moves at constant speed.
  const PathRecord r0 = at(0);
  EXPECT_EQ(r0[2], 0);
  EXPECT_EQ(r0[3], 0);
  EXPECT_EQ(r0[5], 1);
  const double beta = beta_of(mom);
  EXPECT_NEAR(at(1.7)[0], 1.7 / (beta * clight), 1e-20);
  EXPECT_NEAR(at(1.7)[1], std::sqrt(1 + mom * mom), 1e-9);
}

// Every point of the bend lies on its circle, with a unit tangent and a
// curvature vector 1/R towards the centre, and the lattice's own boundary
// points are where the path puts them.
TEST(ReferencePath, ArcLiesOnItsCircle) {
  build(bend_line);
  const auto& p = pthcom;
  const double r = 10;
  // The centre from the arc's start point and the turning sense.
  const double ta[2] = {p.tng(1, 2), p.tng(2, 2)}, tb[2] = {p.tng(1, 3), p.tng(2, 3)};
  const double sense = ta[0] * tb[1] - ta[1] * tb[0] > 0 ? 1 : -1;
  const double cx = p.pos(1, 2) - sense * r * ta[1], cy = p.pos(2, 2) + sense * r * ta[0];
  // The bend's end point belongs to the straight after it.
  for (int j = 0; j < 200; ++j) {
    const double s = 0.5 + 2.0 * j / 200;
    const PathRecord q = at(s);
    const double dx = q[2] - cx, dy = q[3] - cy;
    EXPECT_NEAR(std::hypot(dx, dy), r, 1e-12 * r) << s;
    EXPECT_NEAR(std::hypot(q[5], q[6]), 1, 1e-12) << s;
    EXPECT_NEAR(q[8], -dx / (r * r), 1e-12 / r) << s;
    EXPECT_NEAR(q[9], -dy / (r * r), 1e-12 / r) << s;
    EXPECT_EQ(q[4] + q[7] + q[10], 0);
  }
  // The arc's end meets the next point and the boundaries tracked through the
  // lattice.
  const PathRecord e = at(2.5 - 1e-13);
  EXPECT_NEAR(e[2], p.pos(1, 3), 1e-12);
  EXPECT_NEAR(e[3], p.pos(2, 3), 1e-12);
  for (int k = 1; k <= 3; ++k) {
    const double dx = latcom.fbd(1, k) - p.x0, dy = latcom.fbd(2, k) - p.y0;
    EXPECT_NEAR(p.rot[0] * dx + p.rot[2] * dy, p.pos(1, k + 1), 1e-9) << k;
    EXPECT_NEAR(p.rot[1] * dx + p.rot[3] * dy, p.pos(2, k + 1), 1e-9) << k;
  }
  // The straight after the bend continues along the exit tangent.
  const PathRecord f = at(3.0);
  EXPECT_NEAR(f[2], p.pos(1, 3) + 0.5 * tb[0], 1e-12);
  EXPECT_NEAR(f[3], p.pos(2, 3) + 0.5 * tb[1], 1e-12);
  EXPECT_EQ(f[8], 0);
  EXPECT_EQ(f[9], 0);
}

// A second bend whose azimuths pass through +-pi, after a bend of 170
// degrees, has its curvature like any other.
TEST(ReferencePath, ArcThroughPiKeepsItsCurvature) {
  const double r1 = 2, r2 = 3;
  build({{{0, 1}, {-r1, r1 * 170 * pi / 180}, {0, 1}, {-r2, 1}, {0, 1}}, 0.5});
  const auto& p = pthcom;
  ASSERT_EQ(p.n, 6);
  EXPECT_NEAR(p.seg(3, 2), 1 / r1, 1e-9);
  EXPECT_NEAR(p.seg(3, 4), 1 / r2, 1e-9);
  const double s_mid = p.s(4) + 0.5;
  const PathRecord q = at(s_mid);
  EXPECT_NEAR(std::hypot(q[8], q[9]), 1 / r2, 1e-9);
  EXPECT_NEAR(std::hypot(q[5], q[6]), 1, 1e-12);
}

// A bend of R = 1 m over 4 m turns by more than half a turn: its exit line
// cuts the arc near its middle too, yet the particle reaches it at the end
// of the arc, where the path's curvature stays 1/R.
TEST(ReferencePath, BendOfMoreThanHalfATurnEndsAtItsExit) {
  build({{{0, 1}, {1, 4}, {0, 1}}, 0.5});
  const auto& p = pthcom;
  ASSERT_EQ(p.n, 4);
  EXPECT_NEAR(p.s(2), 0.5, 1e-9);
  EXPECT_NEAR(p.s(3), 4.5, 1e-9);
  EXPECT_NEAR(p.seg(3, 2), 1.0, 1e-9);
  EXPECT_NEAR(p.pos(1, 3), latcom.fbd(1, 2) - p.x0, 1e-9);
  EXPECT_NEAR(p.pos(2, 3), latcom.fbd(2, 2) - p.y0, 1e-9);
}

// Bends of R = 1 m of half a turn (whose end tangents are opposite, so that
// an arc from end to end is singular) and of near half a turn, of more than
// three quarters of a turn, a whole turn and beyond, between two 1 m drifts, the reference particle 0.5 m before the
// bend: the path follows the circle round to the bend's end (entrance at
// (1, 0) of the lattice, centre (1, -1), the path turning clockwise), is
// continuous at every point, and the bend is one stretch of curvature 1/R
// among the points where the curvature changes.
class LongBendPath : public ::testing::TestWithParam<double> {};

TEST_P(LongBendPath, FollowsTheCircleToTheBendsEnd) {
  const double turn = GetParam();
  build({{{0, 1}, {1, turn}, {0, 1}}, 0.5});
  const auto& p = pthcom;
  // The path frame is the lattice frame moved by the particle's place (0.5, 0).
  const auto circle = [](double a) { return std::array<double, 2>{0.5 + std::sin(a), -1 + std::cos(a)}; };
  for (int i = 2; i <= p.n; ++i) EXPECT_GT(p.s(i), p.s(i - 1)) << i;
  for (int j = 1; j <= maxlat; ++j) {
    EXPECT_GE(p.start(j), 1) << j;
    EXPECT_LE(p.start(j), p.n) << j;
  }
  EXPECT_NEAR(fldcom.sstpma, 1, 1e-9);  // the drift behind the bend
  for (double f : {0.1, 0.37, 0.5, 0.74, 0.9, 1.0}) {
    const PathRecord q = at(0.5 + f * turn);
    const auto c = circle(f * turn);
    EXPECT_NEAR(q[2], c[0], 1e-9) << f;
    EXPECT_NEAR(q[3], c[1], 1e-9) << f;
    EXPECT_NEAR(q[5], std::cos(f * turn), 1e-9) << f;
    EXPECT_NEAR(q[6], -std::sin(f * turn), 1e-9) << f;
    if (f < 1) {
      EXPECT_NEAR(std::hypot(q[8], q[9]), 1, 1e-9) << f;
    }
  }
  // Beyond the bend the path runs straight on along the exit tangent.
  const PathRecord out = at(1 + turn);
  const auto e = circle(turn);
  EXPECT_NEAR(out[2], e[0] + 0.5 * std::cos(turn), 1e-9);
  EXPECT_NEAR(out[3], e[1] - 0.5 * std::sin(turn), 1e-9);
  for (int i = 1; i <= p.n; ++i) {
    const PathRecord below = at(p.s(i) - 1e-9), above = at(p.s(i) + 1e-9);
    for (int m = 2; m <= 3; ++m) EXPECT_NEAR(below[m], above[m], 1e-8) << i;
  }
  PathPoints list;
  int count = 0;
  pthpts(list, count);
  int curved = 0;
  for (int r = 1; r <= count; ++r)
    if (list(4, r) != 0) {
      ++curved;
      EXPECT_NEAR(list(4, r), 1, 1e-9);
      EXPECT_NEAR(list(2, r), 0.5, 1e-9);
    }
  EXPECT_EQ(curved, 1);
}

// 1000 rad: more pieces than the tables hold room for, so they are longer.
INSTANTIATE_TEST_SUITE_P(Turns, LongBendPath, ::testing::Values(pi, pi - 2e-4, pi + 2e-3, 4.0, 5.0, 6.0, 2 * pi, 7.0, 12.0, 1000.0));

// The path's edge cases, one lattice each.
struct Edge {
  const char* what;
  Line line;
  int n, k;
  double sstpma;
  int leadin;  // records before the one at s_1 in pthpts
};

// The case by its name in test listings.
void PrintTo(const Edge& c, std::ostream* os) { *os << c.what; }

class PathEdges : public ::testing::TestWithParam<Edge> {};

TEST_P(PathEdges, PointsAndLimits) {
  const Edge& e = GetParam();
  build(e.line);
  EXPECT_EQ(pthcom.n, e.n);
  EXPECT_EQ(pthcom.k, e.k);
  EXPECT_NEAR(fldcom.sstpma, e.sstpma, 1e-12 * e.sstpma);
  PathPoints list;
  int count = -1;
  pthpts(list, count);
  if (e.leadin > 0) {
    ASSERT_GE(count, 1);
    // 10 m behind the first point on its tangent, at its c*t.
    const double beta = beta_of(mom);
    EXPECT_NEAR(list(1, 1), (pthcom.s(1) - 10) / beta, 1e-9);
    EXPECT_NEAR(list(2, 1), pthcom.pos(1, 1) - 10 * pthcom.tng(1, 1), 1e-9);
    EXPECT_EQ(list(4, 1), 0);
  } else if (count > 0) {
    // The bend entrance comes first, at the c*t the particle reaches it.
    EXPECT_NEAR(list(1, 1), (1 - e.line.s_ref) / beta_of(mom), 1e-12);
    EXPECT_NEAR(list(4, 1), 0.1, 1e-12);
  }
}

const Edge edges[] = {
    {"within_a_nanometre_of_a_boundary_adds_no_point", {{{0, 1}, {10, 2}, {0, 1}}, 1 - 0.5e-9}, 3, 1, 1, 0},
    {"two_nanometres_from_a_boundary_adds_one", {{{0, 1}, {10, 2}, {0, 1}}, 1 - 2e-9}, 4, 1, 1, 0},
    {"one_boundary", {{{0, 1}}, 0.5}, 2, 1, 1e300, 0},
    {"boundary_behind", {{{0, 1}, {0, 1}, {10, 2}, {0, 1}}, 1.5}, 5, 2, 1, 1},
};

INSTANTIATE_TEST_SUITE_P(Table, PathEdges, ::testing::ValuesIn(edges),
                         [](const auto& info) { return std::string(info.param.what); });

// A lattice of the largest size, 100 boundaries, with the particle between
// two of them: the path holds 101 points, the last still on the line.
TEST(ReferencePath, FullLatticeGivesOneHundredAndOnePoints) {
  Line full{{}, 5.05};
  for (int j = 0; j < maxlat; ++j) full.parts.push_back({0, 0.1});
  build(full);
  const auto& p = pthcom;
  ASSERT_EQ(latcom.nfb, maxlat);
  ASSERT_EQ(p.n, maxpth);
  EXPECT_EQ(p.k, 51);
  for (int i = 1; i <= maxpth; ++i) {
    const double s = i < 51 ? 0.1 * i - 5.05 : (i == 51 ? 0 : 0.1 * (i - 1) - 5.05);
    EXPECT_NEAR(p.s(i), s, 1e-12) << i;
    EXPECT_NEAR(p.pos(1, i), s, 1e-12) << i;
    EXPECT_NEAR(p.pos(2, i), 0, 1e-12) << i;
  }
  EXPECT_NEAR(fldcom.rintma, (p.s(maxpth) - p.s(1)) / 2, 1e-12);
  const PathRecord end = at(p.s(maxpth) - 0.05);
  EXPECT_NEAR(end[2], p.s(maxpth) - 0.05, 1e-12);
}

TEST(ReferencePath, CurvatureChangesOfABend) {
  build(bend_line);
  PathPoints list;
  int count = 0;
  pthpts(list, count);
  // The bend entrance with 1/R, then its exit with 0; no lead-in, no final
  // straight.
  ASSERT_EQ(count, 2);
  const double beta = beta_of(mom);
  EXPECT_NEAR(list(1, 1), 0.5 / beta, 1e-12);
  EXPECT_NEAR(list(4, 1), 0.1, 1e-12);
  EXPECT_NEAR(list(1, 2), 2.5 / beta, 1e-12);
  EXPECT_NEAR(list(2, 2), pthcom.pos(1, 3), 1e-15);
  EXPECT_EQ(list(4, 2), 0);
  // A path straight throughout has no points of change.
  build({{{0, 1}, {0, 2}}, 0.5});
  pthpts(list, count);
  EXPECT_EQ(count, 0);
}

// The segment kinds against the closed forms of a straight line, a circle
// and, for a turn of 1e-9 rad, the circle to second order.
TEST(ReferencePath, SegmentCoefficients) {
  const double len = 2, u = 0.7, w = len - u;
  double c[8];
  const double line[4] = {1, 3, 0, 0};
  pthseg(1 + u, line, c, true, false);
  EXPECT_EQ(c[0], u);
  EXPECT_EQ(c[3], -w);
  EXPECT_EQ(c[4], 1);
  EXPECT_EQ(c[6] + c[7], 0);
  // An arc: from Ta = (1, 0) turning left by kappa L, Tb = (cos, sin).
  for (const double kappa : {0.05, 1e-9 / len}) {
    const double turn = kappa * len;
    const bool small = turn < 2.45e-8;
    const double seg[4] = {0, len, kappa, small ? 0 : 1 / std::sin(turn)};
    pthseg(u, seg, c, false, small);
    const double tb[2] = {std::cos(turn), std::sin(turn)};
    const double x = c[0] + c[1] * tb[0], y = c[1] * tb[1];
    const double tol = small ? 1e-15 : 1e-13;
    EXPECT_NEAR(x, std::sin(kappa * u) / kappa, tol) << kappa;
    EXPECT_NEAR(y, (1 - std::cos(kappa * u)) / kappa, tol + 1e-9 * u * u) << kappa;
    EXPECT_NEAR(c[4] + c[5] * tb[0], std::cos(kappa * u), 1e-12) << kappa;
    // From the end: the same point.
    const double xe = std::sin(turn) / kappa + c[2] + c[3] * tb[0];
    EXPECT_NEAR(xe, x, tol) << kappa;
    if (small) {
      EXPECT_EQ(c[6], -1 / len);
      EXPECT_EQ(c[7], 1 / len);
    } else {
      EXPECT_NEAR(c[6] + c[7] * tb[0], -kappa * std::sin(kappa * u), 1e-12);
      EXPECT_NEAR(c[7] * tb[1], kappa * std::cos(kappa * u), 1e-12);
    }
  }
}

TEST(ReferencePath, TurnOf1e9RadTakesTheSmallAngleForm) {
  build({{{0, 1}, {1e9, 1}, {0, 1}}, 0.5});
  const auto& p = pthcom;
  EXPECT_FALSE(p.straight(2));
  EXPECT_TRUE(p.small(2));
  EXPECT_NEAR(p.seg(3, 2), 1e-9, 1e-15);
  const PathRecord q = at(1.0);
  EXPECT_NEAR(q[2], 1.0, 1e-12);
  EXPECT_NEAR(q[3], -0.5e-9 * 0.25, 1e-15);
}

TEST(ReferencePath, EndsUseTheStraightContinuations) {
  // drift, bend to the end: s_n closes an arc, yet the record there is the
  // forward continuation.
  build({{{0, 1}, {10, 2}}, 0.5});
  const auto& p = pthcom;
  const int n = p.n;
  const PathRecord in = at(p.s(n) - 1e-6), end = at(p.s(n)), first = at(p.s(1));
  EXPECT_NEAR(std::hypot(in[8], in[9]), 0.1, 1e-9);
  EXPECT_EQ(end[8], 0);
  EXPECT_EQ(end[9], 0);
  EXPECT_EQ(end[2], p.pos(1, n));
  EXPECT_EQ(end[5], p.tng(1, n));
  EXPECT_EQ(first[2], p.pos(1, 1));
  const PathRecord past = at(p.s(n) + 2);
  EXPECT_NEAR(past[2], p.pos(1, n) + 2 * p.tng(1, n), 1e-12);
  EXPECT_NEAR(past[3], p.pos(2, n) + 2 * p.tng(2, n), 1e-12);
}

TEST(ReferencePath, FrameTransforms) {
  double v[2] = {0.3, 0.7};
  pthrot(v);
  EXPECT_EQ(v[0], 0.3);
  EXPECT_EQ(v[1], 0.7);
  // After a path built behind a bend of 0.2 rad: a lattice direction taken
  // into the path frame and rotated back is itself.
  build({{{0, 1}, {10, 2}, {0, 2}}, 3.5});
  const double phi = ptccom.xph(5, 1);
  EXPECT_NEAR(std::fabs(phi), 0.2, 1e-12);
  double r[3], n[3], t = 0;
  pthptc(ptccom.xph(1, 1), ptccom.xph(2, 1), 0.01, phi + 0.3, 0, 2 * clight, r, n, t);
  EXPECT_NEAR(r[0], 0, 1e-15);
  EXPECT_NEAR(r[1], 0, 1e-15);
  EXPECT_EQ(r[2], 0.01);
  EXPECT_NEAR(n[0], std::cos(0.3), 1e-15);
  EXPECT_EQ(n[2], 0);
  EXPECT_NEAR(t, 2, 1e-15);
  double d[2] = {n[0], n[1]};
  pthrot(d);
  EXPECT_NEAR(d[0], std::cos(phi + 0.3), 1e-15);
  EXPECT_NEAR(d[1], std::sin(phi + 0.3), 1e-15);
  pthptc(0, 0, 0, phi, 0.1, 0, r, n, t);
  EXPECT_NEAR(n[0], std::cos(0.1), 1e-15);
  EXPECT_NEAR(n[2], std::sin(0.1), 1e-15);
}

TEST(ReferencePath, CoordinateNotANumberStops) {
  build(bend_line);
  PathRecord r{};
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(path(std::numeric_limits<double>::quiet_NaN(), 31, r), ProgramStop);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), " path: there is something wrong\n");
}

}  // namespace
}  // namespace kalindor::testing
