#include "kalindor/forces/gmesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "../fieldlib/fld_fixture.h"
#include "green_monitor.h"
#include "kalindor/comm/comm.h"
#include "kalindor/fieldlib/fldlib.h"
#include "kalindor/forces/forces.h"
#include "kalindor/fieldlib/path.h"
#include "kalindor/core/fileio.h"
#include "kalindor/driver/monitor.h"

namespace kalindor::testing {
namespace {

// ------------------------------------------------------------------ mshext
struct ExtCase {
  const char* name;
  double xend, h0, hmax;
  bool fine_start, fine_end;
};

// The case by its name in test listings.
void PrintTo(const ExtCase& c, std::ostream* os) { *os << c.name; }

class Mshext : public ::testing::TestWithParam<ExtCase> {};

TEST_P(Mshext, StepsEndExactlyGrowByAtMostTheRatioAndStayBelowTheCap) {
  const ExtCase& c = GetParam();
  reset_state();
  fortio::Array<double, 1> x(fortio::Bounds{1, 2000});
  x(1) = 0.25;
  int n = 1;
  bool overflow = true;
  mshext(x, n, 2000, c.xend, c.h0, c.hmax, 1.5, c.fine_start, c.fine_end, overflow);
  ASSERT_FALSE(overflow);
  ASSERT_GE(n, 2);
  EXPECT_EQ(x(n), c.xend);
  std::vector<double> steps;
  for (int i = 2; i <= n; ++i) steps.push_back(x(i) - x(i - 1));
  for (double s : steps) {
    EXPECT_GT(s, 0);
    EXPECT_LE(s, c.hmax * (1 + 1e-12));
  }
  for (std::size_t i = 1; i < steps.size(); ++i) {
    const double r = steps[i] / steps[i - 1];
    EXPECT_LE(r, 1.5 * (1 + 1e-12)) << i;
    EXPECT_GE(r, 1 / 1.5 * (1 - 1e-12)) << i;
  }
  if (c.fine_start) { EXPECT_LE(steps.front(), c.h0 * (1 + 1e-12)); }
  if (c.fine_end) { EXPECT_LE(steps.back(), c.h0 * (1 + 1e-12)); }
  if (c.fine_start && c.fine_end) {
    // Mirror halves around the midpoint, which is a point.
    const int mid = (n + 1) / 2;
    EXPECT_EQ(x(mid), 0.5 * (0.25 + c.xend));
    for (std::size_t i = 0; i < steps.size(); ++i)
      EXPECT_NEAR(steps[i], steps[steps.size() - 1 - i], 1e-12 * c.hmax);
  }
  if ((!c.fine_start && !c.fine_end) || c.hmax == c.h0) {
    for (double s : steps) EXPECT_NEAR(s, steps.front(), 1e-12 * c.hmax);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Mshext,
                         ::testing::Values(ExtCase{"equal", 3.1, 0.1, 0.4, false, false},
                                           ExtCase{"fine_start_long", 20, 0.1, 1, true, false},
                                           ExtCase{"fine_end_long", 20, 0.1, 1, false, true},
                                           ExtCase{"fine_both_long", 20, 0.1, 1, true, true},
                                           ExtCase{"fine_start_short_gap", 0.6, 0.1, 1, true, false},
                                           ExtCase{"fine_both_short_gap", 0.7, 0.1, 1, true, true},
                                           ExtCase{"hmax_equals_h0", 2.25, 0.1, 0.1, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Mshext, OverflowAppendsNothing) {
  fortio::Array<double, 1> x(fortio::Bounds{1, 10});
  x(1) = 0;
  int n = 1;
  bool overflow = false;
  mshext(x, n, 10, 5, 0.1, 0.5, 1.5, false, false, overflow);
  EXPECT_TRUE(overflow);
  EXPECT_EQ(n, 1);
  mshext(x, n, 10, 50, 0.1, 1, 1.5, true, true, overflow);
  EXPECT_TRUE(overflow);
  EXPECT_EQ(n, 1);
  // Gaps of more steps than an int counts: still an overflow, nothing
  // appended, with equal steps and with growing ones.
  for (const bool fine : {false, true}) {
    mshext(x, n, 10, 2e-3, 1e-16, 5e-15, 1.5, fine, fine, overflow);
    EXPECT_TRUE(overflow) << fine;
    EXPECT_EQ(n, 1) << fine;
  }
}

// ---------------------------------------------------------- abscissa search
TEST(Fmesh2, BucketSearchAgreesWithALinearSearch) {
  std::vector<double> x;
  for (int i = 0; i < 300; ++i) x.push_back(std::pow(1.013, i) * (i % 7 == 0 ? 1.0001 : 1.0) - 1);
  const int n = static_cast<int>(x.size());
  std::vector<int> table(50);
  fmshin(x.data(), n, table.data(), 50);
  for (int k = 0; k <= 1000; ++k) {
    const double xq = x[0] + (x[n - 1] - x[0]) * k / 1000.0;
    int i = 0;
    bool found = false;
    fmesh2(x.data(), n, table.data(), 50, xq, i, found);
    ASSERT_TRUE(found);
    ASSERT_GE(i, 1);
    ASSERT_LT(i, n);
    EXPECT_LE(x[i - 1], xq);
    EXPECT_LE(xq, x[i]);
    if (xq < x[n - 1]) { EXPECT_LT(xq, x[i]) << k; }  // the interval before the first abscissa above xq
  }
  int i = 0;
  bool found = false;
  fmesh2(x.data(), n, table.data(), 50, x[n - 1], i, found);
  EXPECT_TRUE(found);
  EXPECT_EQ(i, n - 1);  // the last interval
  fmesh2(x.data(), n, table.data(), 50, x[0] - 1e-9, i, found);
  EXPECT_FALSE(found);
  fmesh2(x.data(), n, table.data(), 50, x[n - 1] * (1 + 1e-12), i, found);
  EXPECT_FALSE(found);
}

// ---------------------------------------------------------------- polygon
// A 20-gon on the ellipse (a cos t, b sin t) around (cu, cv), counter-clockwise.
void ellipse(double a, double b, double cu = 0, double cv = 0) {
  for (int k = 1; k <= 20; ++k) {
    const double t = 2 * 3.141592653589793 * (k - 1) / 20;
    grncom.poly(1, k) = cu + a * std::cos(t);
    grncom.poly(2, k) = cv + b * std::sin(t);
  }
}

TEST(Polrng, ExtremesOfTheConvexPolygonOverAnInterval) {
  ellipse(2, 1);
  // Brute force over the boundary of the polygon.
  auto brute = [](double x1, double x2, double& lo, double& hi) {
    lo = 1e300, hi = -1e300;
    for (int k = 1; k <= 20; ++k) {
      const int k1 = k % 20 + 1;
      for (int s = 0; s <= 20000; ++s) {
        const double t = s / 20000.0;
        const double u = grncom.poly(1, k) + t * (grncom.poly(1, k1) - grncom.poly(1, k));
        const double v = grncom.poly(2, k) + t * (grncom.poly(2, k1) - grncom.poly(2, k));
        if (u >= x1 && u <= x2) lo = std::min(lo, v), hi = std::max(hi, v);
      }
    }
  };
  for (auto [x1, x2] : {std::pair{-2.0, -1.9}, std::pair{-0.3, 0.4}, std::pair{1.0, 2.0}, std::pair{-2.0, 2.0}}) {
    double lo, hi, blo, bhi;
    polrng(x1, x2, lo, hi);
    brute(x1, x2, blo, bhi);
    EXPECT_NEAR(lo, blo, 1e-3) << x1;
    EXPECT_NEAR(hi, bhi, 1e-3) << x1;
    EXPECT_LE(lo, blo + 1e-15);
    EXPECT_GE(hi, bhi - 1e-15);
  }
}

// ------------------------------------------------------------------- zones
// A path behind the reference: straight from s = -1 m to the point 2 at
// s2 < 0 (at (x2, 0)), curved from there to s = 1 m, travelled at beta = 1.
void path_behind(double s2, double x2) {
  auto& p = pthcom;
  p.frame = true;
  p.betac = c_light;
  p.n = 3;
  const double s[3] = {-1, s2, 1}, x[3] = {-1, x2, 1};
  for (int i = 1; i <= 3; ++i) {
    p.s(i) = s[i - 1];
    p.pos(1, i) = x[i - 1];
    p.tng(1, i) = 1;
  }
  p.seg(3, 1) = 0;
  p.seg(3, 2) = 0.1;
}

bool has_zone(double lo, double hi, double step) {
  const auto& g = grncom;
  for (int z = 0; z < g.nzone; ++z)
    if (std::fabs(g.zlo[z] - lo) < 1e-12 && std::fabs(g.zhi[z] - hi) < 1e-12 && std::fabs(g.zstep[z] - step) < 1e-15)
      return true;
  return false;
}

TEST(Mshcrd, WavefrontZones) {
  const double sl = 1e-4, R = 5 * sl, h0 = 0.2 * sl, r = 3e-4;
  // The light emitted at s2 = -r fills a circle of radius r around the point
  // there, wholly inside the polygon: a zone of step h0 from its left end
  // minus R to its right end plus R.
  reset_state();
  ellipse(5e-3, 5e-3);
  path_behind(-r, -r);
  bool err = true;
  mshcrd(sl, grncom.zlo, grncom.zhi, grncom.zstep, grncom.nzone, 0, err);
  ASSERT_FALSE(err);
  EXPECT_TRUE(has_zone(-2 * r - R, R, h0));
  EXPECT_TRUE(has_zone(-R, R, 5 * sl));  // the core
  for (int z = 1; z < grncom.nzone; ++z) EXPECT_LE(grncom.zlo[z - 1], grncom.zlo[z]);
  const int with_circle = grncom.nzone;
  // A circle far from the polygon gives no zone.
  reset_state();
  ellipse(5e-3, 5e-3);
  path_behind(-0.01, -0.1);
  mshcrd(sl, grncom.zlo, grncom.zhi, grncom.zstep, grncom.nzone, 0, err);
  EXPECT_EQ(grncom.nzone, with_circle - 1);
  EXPECT_FALSE(has_zone(-0.11 - R, -0.09 + R, h0));
}

// ------------------------------------------------------------------ meshes
// The mesh field given by the test: a bilinear function of the relative
// position, through the field library with the evaluation hook.
double bilinear(int m, double u, double v) { return (m + 1) * (0.3 + 2 * u - 5 * v + 7 * u * v); }
void bilinear_field(double, const Vec3& r, double, const Vec3&, Fld15& R) {
  R.fill(0);
  R[0] = bilinear(0, r[0], r[1]);
  R[1] = bilinear(1, r[0], r[1]);
  R[5] = bilinear(2, r[0], r[1]);
}

int field_calls = 0;
void counted_field(double t, const Vec3& r, double g, const Vec3& tp, Fld15& R) {
  ++field_calls;
  bilinear_field(t, r, g, tp, R);
}

void library_ready() {
  StraightPath::install(1000);
  fldhok.fldcal = counted_field;
  field_calls = 0;
  valid_settings();
  // The centre moves with the reference: the force is E.
  grncom.cgamma = 1000;
  grncom.cdir[0] = 1;
  grncom.ctime = 0;
}

TEST(Gmesh, CoreSpansANarrowPolygonAndInterpolatesBilinearFieldsExactly) {
  library_ready();
  frccom.sigma_long = 1e-3;
  frccom.sigma_rad = 1e-4;
  ellipse(3e-3, 2e-3);  // narrower than +-5 sigma_long
  bool again = true;
  gmesh0(true, again);
  EXPECT_FALSE(again);
  const auto& g = grncom;
  // One core zone over the whole u range, fine columns at most 0.2 sigma_long apart.
  ASSERT_EQ(g.nzone, 1);
  EXPECT_DOUBLE_EQ(g.zlo[0], -3e-3);
  EXPECT_DOUBLE_EQ(g.zhi[0], 3e-3);
  EXPECT_EQ(g.jlo, 1);
  EXPECT_EQ(g.jhi, g.nx);
  for (int j = 2; j <= g.nx; ++j) EXPECT_LE(g.xlist(j) - g.xlist(j - 1), 0.2e-3 * (1 + 1e-12));
  EXPECT_EQ(g.xlist(1), -3e-3);
  EXPECT_EQ(g.xlist(g.nx), 3e-3);
  // Every relative position inside the polygon interpolates the bilinear field.
  int inside = 0;
  for (int iu = -10; iu <= 10; ++iu)
    for (int iv = -10; iv <= 10; ++iv) {
      const double p[2] = {2.9e-3 * iu / 10, 1.9e-3 * iv / 10};
      bool found = false, outside = true;
      double f[2], bz;
      gmesh2(p, found, outside, f, bz);
      if (!found) {
        EXPECT_TRUE(outside);
        continue;
      }
      ++inside;
      EXPECT_NEAR(f[0], bilinear(0, p[0], p[1]), 1e-12);
      EXPECT_NEAR(f[1], bilinear(1, p[0], p[1]), 1e-12);
      EXPECT_NEAR(bz, bilinear(2, p[0], p[1]), 1e-12);
    }
  EXPECT_GT(inside, 200);
  // A point on the last abscissa and one on a column's upper bound.
  const int nx = g.nx;
  const double last[2] = {g.xlist(nx), 0.5 * (g.xlist(nx + nx) + g.xlist(3 * nx))};
  bool found = false, outside = true;
  double f[2], bz;
  gmesh2(last, found, outside, f, bz);
  EXPECT_TRUE(found);
  EXPECT_NEAR(f[0], bilinear(0, last[0], last[1]), 1e-12);
  const int j = nx / 2;
  const double top = std::min(g.xlist(2 * nx + j), g.xlist(2 * nx + j + 1));
  const double upper[2] = {g.xlist(j), top};
  gmesh2(upper, found, outside, f, bz);
  EXPECT_TRUE(found);
  EXPECT_NEAR(f[0], bilinear(0, upper[0], upper[1]), 1e-12);
  // Points already computed are not asked again.
  const int calls = field_calls;
  gmesh2(upper, found, outside, f, bz);
  EXPECT_EQ(field_calls, calls);
  // Outside the polygon's u range.
  const double far[2] = {4e-3, 0};
  gmesh2(far, found, outside, f, bz);
  EXPECT_FALSE(found);
  EXPECT_TRUE(outside);
}

TEST(Gmesh, LargeMeshInSlicesGivesTheSameValues) {
  library_ready();
  frccom.sigma_long = 5e-5;
  frccom.sigma_rad = 1e-5;
  frccom.shield = 0.01;  // columns at most 0.5 sigma_long apart
  ellipse(6e-2, 2e-3, 1e-2, 0);
  bool again = false;
  gmesh0(true, again);
  const auto& g = grncom;
  ASSERT_GT(g.nmesh, maxgre() - 1);
  ASSERT_TRUE(again);
  const double probes[][2] = {{-4.9e-2, 1e-4}, {-1e-4, -3e-5}, {2e-4, 5e-4}, {3e-2, -1e-3}, {6.9e-2, 0}};
  bool seen[5] = {};
  int slices = 1;
  for (;;) {
    for (int k = 0; k < 5; ++k) {
      bool found = false, outside = true;
      double f[2], bz;
      gmesh2(probes[k], found, outside, f, bz);
      EXPECT_FALSE(outside) << k;
      if (!found) continue;
      EXPECT_NEAR(f[0], bilinear(0, probes[k][0], probes[k][1]), 1e-12) << k;
      EXPECT_NEAR(bz, bilinear(2, probes[k][0], probes[k][1]), 1e-12) << k;
      seen[k] = true;
    }
    if (!again) break;
    const int before = g.last;
    gmesh0(false, again);
    EXPECT_EQ(g.first, before);  // consecutive slices share one column
    EXPECT_LE(g.hi, maxgre() - 1);
    ++slices;
  }
  EXPECT_GE(slices, 2);
  for (int k = 0; k < 5; ++k) EXPECT_TRUE(seen[k]) << k;
  // Marking on a later slice never reports a point as outside the mesh.
  const double beyond[2] = {0.2, 0};
  bool outside = true;
  gmesh1(beyond, outside);
  EXPECT_FALSE(outside);
}

// Over the slices of a mesh every relative position inside it is found in
// exactly one slice, whatever the order of the lookups: the column two
// slices share belongs to the later one, x_nx to the last, and a lookup
// starting from the interval of the one before (ascending or descending u)
// takes the same interval as a fresh search.
TEST(Gmesh, EveryPointInsideTheMeshIsFoundInExactlyOneSlice) {
  library_ready();
  frccom.sigma_long = 5e-5;
  frccom.sigma_rad = 1e-5;
  frccom.shield = 0.01;
  ellipse(6e-2, 2e-3, 1e-2, 0);
  const auto& g = grncom;
  // The abscissae where one slice ends and the next begins.
  bool again = false;
  gmesh0(true, again);
  std::vector<double> u_probe = {g.xlist(1), g.xlist(g.nx)};
  while (again) {
    gmesh0(false, again);
    u_probe.push_back(g.xlist(g.first));
    u_probe.push_back(g.xlist(g.first + 1));
    u_probe.push_back(g.xlist(g.first - 1));
  }
  ASSERT_GE(u_probe.size(), 5u);
  for (int k = 0; k <= 200; ++k) u_probe.push_back(-4.9e-2 + 1.18e-1 * k / 200);
  std::sort(u_probe.begin(), u_probe.end());
  std::vector<std::array<double, 2>> probes;
  for (double u : u_probe) {
    probes.push_back({u, 0});
    if (std::fabs(u - 1e-2) < 4e-2) probes.push_back({u, u < 1e-2 ? 5e-4 : -5e-4});
  }
  const std::size_t np = probes.size();
  std::vector<int> up(np, 0), down(np, 0);
  auto look = [&](std::size_t k, std::vector<int>& hits) {
    bool found = false, outside = true;
    double f[2], bz;
    gmesh2(probes[k].data(), found, outside, f, bz);
    EXPECT_FALSE(outside) << probes[k][0] << " " << probes[k][1];
    if (!found) return;
    ++hits[k];
    EXPECT_NEAR(f[0], bilinear(0, probes[k][0], probes[k][1]), 1e-12) << probes[k][0];
    EXPECT_NEAR(bz, bilinear(2, probes[k][0], probes[k][1]), 1e-12) << probes[k][0];
  };
  // One sweep per slice, so that each slice's first lookup starts from the
  // interval the previous slice ended on.
  for (const bool ascending : {true, false}) {
    gmesh0(true, again);
    for (;;) {
      for (std::size_t k = 0; k < np; ++k) look(ascending ? k : np - 1 - k, ascending ? up : down);
      if (!again) break;
      gmesh0(false, again);
    }
  }
  for (std::size_t k = 0; k < np; ++k) {
    EXPECT_EQ(up[k], 1) << "ascending, u = " << probes[k][0] << " v = " << probes[k][1];
    EXPECT_EQ(down[k], 1) << "descending, u = " << probes[k][0] << " v = " << probes[k][1];
  }
}

// Meshes that do not fit: the overflow stop, before any mesh point is
// computed.
struct OverflowCase {
  const char* name;
  double sigma, a, b;  // sub-bunch size; the polygon's half-widths in u and v
};

// The case by its name in test listings.
void PrintTo(const OverflowCase& c, std::ostream* os) { *os << c.name; }

class GmeshOverflow : public ::testing::TestWithParam<OverflowCase> {};

TEST_P(GmeshOverflow, StopsBeforeAnyPointIsComputed) {
  const OverflowCase& c = GetParam();
  reset_state();
  library_ready();
  frccom.sigma_long = c.sigma;
  frccom.sigma_rad = c.sigma;
  ellipse(c.a, c.b);
  bool again = false;
  const std::string out = library_stop([&] { gmesh0(true, again); });
  EXPECT_NE(out.find(" error exit: meshing of green's function"), std::string::npos) << out;
  EXPECT_NE(out.find(" array size 'maxgre' not sufficient"), std::string::npos) << out;
  EXPECT_EQ(field_calls, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GmeshOverflow,
    ::testing::Values(
        // Far more columns than a third of maxgre.
        OverflowCase{"columns", 1e-7, 1.0, 1e-3},
        // A few columns, each of more points than an int counts.
        OverflowCase{"column_beyond_an_int", 1e-10, 1e-9, 1.0},
        // Columns of 0.6 maxgre points each (steps of 5 sigma outside the
        // fine band): one fits a slice, two do not.
        OverflowCase{"two_columns_beyond_a_slice", 1e-6, 2e-6, 1.5 * maxgre() * 1e-6}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------- green monitor
TEST(Grnmon, HoldsTheLatestPolygonAndPathPoints) {
  GreenMonitor monitor("grnmon");
  int unit = 0, err = 0;
  fiopou("green_0001.dat", unit, err);
  ASSERT_EQ(err, 0);
  moncom.monunt(1) = unit;
  ellipse(2e-3, 1e-3);
  PathPoints list;
  for (int k = 1; k <= 3; ++k)
    for (int c = 1; c <= 4; ++c) list(c, k) = 10 * k + c;
  // A first set-up with three path points, then the latest with two.
  grnmon(grncom.poly, 20, list, 3, err);
  grnmon(grncom.poly, 20, list, 2, err);
  EXPECT_EQ(err, 0);
  ficlos(unit, err);
  const std::vector<double> values = monitor.numbers("green_0001.dat");
  ASSERT_EQ(values.size(), 2u * 21 + 4u * 3);
  EXPECT_EQ(values[0], 20);
  EXPECT_EQ(values[1], grncom.poly(1, 1));
  EXPECT_EQ(values[21], 20);
  EXPECT_EQ(values[22 + 4], grncom.poly(2, 5));
  for (int c = 1; c <= 4; ++c) {
    const std::size_t at = 42 + 3 * (c - 1);
    EXPECT_EQ(values[at], 2) << c;
    EXPECT_EQ(values[at + 1], 10 + c);
    EXPECT_EQ(values[at + 2], 20 + c);
  }
}

}  // namespace
}  // namespace kalindor::testing
