// The curved cathode: the rings placed behind the contour, the inversion of
// their influence matrix, the contour file's errors, and the correction of
// the ring-grid field, which for a flat contour gives the field of the flat
// mirror charges.
#include "vorix/spch/curved_cathode.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vorix/core/contrl.h"
#include "vorix/core/curve_cath.h"
#include "vorix/core/emitt.h"
#include "vorix/core/grid.h"
#include "vorix/core/scalefac.h"
#include "vorix/core/spch.h"
#include "vorix/core/state.h"
#include "vorix/core/stop.h"
#include "vorix/core/zdump.h"
#include "vorix/deck/alloc.h"
#include "vorix/spch/ring_green.h"
#include "vorix/spch/setup_field.h"
#include "vorix/spch/space_charge.h"
#include "ring_fixture.h"

namespace vorix {
namespace {

constexpr double mm = 1e-3;

struct Point {
  double z, r, tz, tr;
};

// A contour file in the test's scratch folder (the working directory).
std::string contour_file(const std::string& text) {
  const std::string path = "cathode.dat";
  std::ofstream(path) << text;
  return path;
}

std::string contour_text(const std::vector<Point>& ps) {
  std::string text;
  char line[200];
  for (const Point& p : ps) {
    std::snprintf(line, sizeof line, "%.17g %.17g %.17g %.17g\n", p.z, p.r, p.tz, p.tr);
    text += line;
  }
  return text;
}

// The deck's part of the set-up: the file, its point count, group 8.
void set_contour(const std::string& path, int points, double r_zero = 0.5) {
  contrl.l_curved_cathode = true;
  grid.r_zero = r_zero;
  grid.cathode_contour = path;
  grid.cathode_contour.resize(150, ' ');
  curve_cath.np_caco = points;
  alloc(8);
}

// ini_curvcath on a contour; its screen output.
std::string set_up(const std::vector<Point>& ps, double r_zero = 0.5) {
  reset_state();
  set_contour(contour_file(contour_text(ps)), static_cast<int>(ps.size()), r_zero);
  ::testing::internal::CaptureStdout();
  ini_curvcath();
  return ::testing::internal::GetCapturedStdout();
}

// Ring positions behind the contour points.
TEST(CurvedCathode, RingsBehindTheContour) {
  struct Ring {
    double zc, rc;
  };
  struct Case {
    const char* what;
    std::vector<Point> contour;
    std::vector<Ring> rings;
  };
  const double z0 = 0.01, a = 0.6 * mm;  // a: 0.6 times a spacing of 1 mm
  const double d2 = std::hypot(1 * mm, 2 * mm), s = 1 / std::sqrt(2.0);
  const Case cases[] = {
      // Two points: the apex ring on the axis and the last ring, each 0.6
      // times their distance from their points.
      {"two points",
       {{z0, 0, 0, 1}, {z0 + 1 * mm, 2 * mm, -s, s}},
       {{z0 - 0.6 * d2, 0}, {z0 + 1 * mm - 0.6 * d2 * s, 2 * mm - 0.6 * d2 * s}}},
      // A flat contour with directions (0, 1): every ring straight behind
      // its point, a middle one 0.3 times the sum of its spacings.
      {"flat contour",
       {{z0, 0, 0, 1}, {z0, 1 * mm, 0, 1}, {z0, 2 * mm, 0, 1}, {z0, 3 * mm, 0, 1}},
       {{z0 - a, 0}, {z0 - a, 1 * mm}, {z0 - a, 2 * mm}, {z0 - a, 3 * mm}}},
      // Directions of any length give the same rings.
      {"directions (0, 5)",
       {{z0, 0, 0, 5}, {z0, 1 * mm, 0, 5}, {z0, 2 * mm, 0, 5}, {z0, 3 * mm, 0, 5}},
       {{z0 - a, 0}, {z0 - a, 1 * mm}, {z0 - a, 2 * mm}, {z0 - a, 3 * mm}}},
      // A middle point whose contour runs along z (tr = 0): its ring moves
      // out radially, at its own z.
      {"tr = 0",
       {{z0, 0, 0, 1}, {z0 + 1 * mm, 1 * mm, 1, 0}, {z0 + 2 * mm, 1 * mm, 1, 0}},
       {{z0 - 0.6 * std::sqrt(2.0) * mm, 0},
        {z0 + 1 * mm, 1 * mm + 0.3 * (1 + std::sqrt(2.0)) * mm},
        {z0 + 2 * mm, 1 * mm + a}}},
      // A ring that would lie at a negative radius is put on the axis.
      {"negative radius",
       {{z0, 0, 0, 1}, {z0 - 0.1 * mm, 0.1 * mm, -0.6, 0.8}, {z0 - 0.2 * mm, 1.1 * mm, 0, 1}},
       {{z0 - 0.6 * std::hypot(0.1, 0.1) * mm, 0},
        {z0 - 0.1 * mm - 0.3 * (std::hypot(0.1, 0.1) + std::hypot(0.1, 1.0)) * mm * 0.8, 0},
        {z0 - 0.2 * mm - 0.6 * std::hypot(0.1, 1.0) * mm, 1.1 * mm}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = set_up(c.contour);
    EXPECT_NE(out.find("     Reading cathode contour data from:   "), std::string::npos) << out;
    const CurveCath& cc = curve_cath;
    for (std::size_t i = 0; i < c.rings.size(); ++i) {
      const int k = static_cast<int>(i) + 1;
      EXPECT_NEAR(cc.zc(k), c.rings[i].zc, 1e-15) << "ring " << k;
      EXPECT_NEAR(cc.rc(k), c.rings[i].rc, 1e-15) << "ring " << k;
      EXPECT_GE(cc.rc(k), 0);
      // The directions are kept at unit length.
      EXPECT_NEAR(std::hypot(cc.cath_con(3, k), cc.cath_con(4, k)), 1, 1e-15);
    }
  }
}

// The stored matrix is the inverse of the influence of the rings: the field
// of ring X with 1 nC along the contour direction at point V, and at the
// apex the curvature condition; directions of any length give the same.
TEST(CurvedCathode, MatrixIsTheInverseOfTheRingInfluence) {
  std::vector<Point> ps;
  for (int i = 0; i < 6; ++i) {
    const double r = 0.5 * mm * i, r0 = 4 * mm;
    ps.push_back({0.02 + r * r / (2 * r0), r, r / r0 * 3, 3});  // a spherical cap of radius 4 mm, to second order
  }
  set_up(ps, 4 * mm);
  const int n = 6;
  fortio::Array<double, 2> inv = curve_cath.matrix_a;
  for (Point& p : ps) p.tz /= 3, p.tr /= 3;
  set_up(ps, 4 * mm);
  const CurveCath& c = curve_cath;
  for (int v = 1; v <= n; ++v)
    for (int x = 1; x <= n; ++x) EXPECT_NEAR(c.matrix_a(v, x), inv(v, x), 1e-9 * std::abs(inv(v, x)));
  // A times matrix_a is the identity.
  auto influence = [&](int v, int x) {
    if (v == 1) {
      const double dz = c.cath_con(1, 1) - c.zc(x), rho = std::hypot(dz, c.rc(x));
      return 17.975103565261936 *
             ((dz * dz - c.rc(x) * c.rc(x) / 2) / (2 * std::pow(rho, 5)) + dz / (2 * std::pow(rho, 3) * 4 * mm));
    }
    double er, ez;
    greensfct(c.rc(x), c.zc(x), c.cath_con(2, v), c.cath_con(1, v), er, ez);
    return 5.72165317 * (er * c.cath_con(4, v) + ez * c.cath_con(3, v));
  };
  for (int v = 1; v <= n; ++v)
    for (int k = 1; k <= n; ++k) {
      double sum = 0, size = 0;
      for (int x = 1; x <= n; ++x) {
        sum += influence(v, x) * c.matrix_a(x, k);
        size += std::abs(influence(v, x) * c.matrix_a(x, k));
      }
      EXPECT_NEAR(sum, v == k ? 1.0 : 0.0, 1e-10 * size) << v << " " << k;
    }
}

// Full pivoting takes the last of equal candidates: in this matrix the 6 of
// row 2 is the first pivot, and the elimination then gives the inverse as
// the exact rational inverse rounded (a pivot on the 6 of row 1 misses it
// by one unit in the last place).  The exact inverse is the integer
// cofactors over the integer determinant.
TEST(CurvedCathode, InversionTakesTheLastOfEqualPivots) {
  const double m[3][3] = {{6, -3, -3}, {6, -3, 6}, {4, 5, 3}};
  fortio::Array<double, 2> a(fortio::Bounds{1, 3}, fortio::Bounds{1, 3});
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a(i + 1, j + 1) = m[i][j];
  invert_a(a, 3);
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Inverse (i, j) = cofactor (j, i) / det.
      const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
      const double cof = m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0];
      EXPECT_EQ(a(i + 1, j + 1), cof / det) << i << " " << j;
    }
}

// An exactly zero pivot (a column of zeros) stops with the two lines.
TEST(CurvedCathode, ZeroPivotStops) {
  fortio::Array<double, 2> a(fortio::Bounds{1, 3}, fortio::Bounds{1, 3});
  const double m[3][3] = {{1, 0, 2}, {3, 0, 4}, {5, 0, 7}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a(i + 1, j + 1) = m[i][j];
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(invert_a(a, 3), ProgramStop);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, " Error in matrix inversion\n singular matrix\n");
}

// A contour that cannot be used stops, naming the file and the record.
TEST(CurvedCathode, BadContourStopsNamingTheFile) {
  struct Case {
    const char* what;
    std::string text;
    int points;  // as the record count gives them
    std::string message;
  } cases[] = {
      {"one point", "0.01 0 0 1\n", 1, "contour point(s); the curved cathode needs at least 2"},
      {"a short record", "0.01 0 0 1\n0.01 0.001 0\n0.01 0.002 0 1\n", 3, ", record 2: a point needs four numbers"},
      {"a zero direction", "0.01 0 0 1\n\n0.01 0.001 0 0\n", 2, ", record 3: the direction of the contour has no length"},
      {"not a number", "0.01 0 0 1\n0.01 x 0 1\n", 2, ", record 2: 'x' is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_state();
    const std::string path = contour_file(c.text);
    set_contour(path, c.points);
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(ini_curvcath(), ProgramStop);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(path), std::string::npos) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_NE(out.find("          Program stops\n"), std::string::npos) << out;
  }
  // A file that is not there.
  reset_state();
  set_contour(contour_file("") + ".missing", 2);
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(ini_curvcath(), ProgramStop);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("\n          File not found\n          Program stops\n"),
            std::string::npos);
}

// A uniform cylinder of charge q [nC] (radius 1 mm, length 1 mm) at rest,
// its tail 0.15 mm in front of a cathode at z = 0, on a ring grid of 10
// rings and 20 cells: the cathode lies just behind the last node column.
void bunch_at_the_cathode(double q) {
  reset_state();
  make_grid(10, 20);
  grid.cell_var = 1;
  std::vector<test::StoreParticle> ps;
  const int n = 20000;
  auto halton = [](int i, int base) {
    double f = 1, r = 0;
    for (; i > 0; i /= base) f /= base, r += f * (i % base);
    return r;
  };
  for (int i = 1; static_cast<int>(ps.size()) < n; ++i) {
    const double x = 2 * halton(i, 2) - 1, y = 2 * halton(i, 3) - 1, z = halton(i, 5);
    if (x * x + y * y > 1) continue;
    ps.push_back({x * mm, y * mm, 0.15 * mm + z * mm, 0, 0, 0, 0, q / n});
  }
  put_bunch(ps);
  zdump.z_cathode = 0;
  emitt.gam_mean = 1;
  scalefac.field_ratio = 1;  // as at the start of tracking: the mirror charges stay on
}

// A flat contour out to 5 mm with directions (0, 1), without mirror charges,
// gives the field of the flat mirror charges near the axis and the cathode
// within 2 %; the correction is linear in the charge.
TEST(CurvedCathode, FlatContourGivesTheMirrorField) {
  // (r, z): between the cathode and the tail, and inside the bunch.
  const double pts[][2] = {{0.2 * mm, 0.05 * mm}, {0.5 * mm, 0.1 * mm}, {0.3 * mm, 0.3 * mm}, {0.6 * mm, 0.6 * mm}};
  auto fields = [&] {
    std::vector<std::array<double, 2>> f;
    for (const auto& p : pts) {
      double er, efi, ez, br, bfi, bz;
      getsp_ch(p[1] - emitt.zmean(0), p[0], er, efi, ez, br, bfi, bz);
      f.push_back({er, ez});
    }
    return f;
  };
  // The flat mirror.
  bunch_at_the_cathode(1);
  contrl.lmirror = true;
  alloc(11);
  setup_field();
  ASSERT_FALSE(contrl.l_few_part);
  ASSERT_TRUE(contrl.lmirror);
  const auto mirror = fields();
  // The flat contour, 41 points 0.125 mm apart.
  std::vector<Point> contour;
  for (int i = 0; i <= 40; ++i) contour.push_back({0, 0.125 * mm * i, 0, 1});
  const std::string path = contour_file(contour_text(contour));
  std::vector<double> qc;
  std::vector<std::array<double, 2>> curved;
  for (const double q : {1.0, 2.0}) {
    bunch_at_the_cathode(q);
    set_contour(path, 41, 1e3);  // flat at the axis
    ::testing::internal::CaptureStdout();
    ini_curvcath();
    ::testing::internal::GetCapturedStdout();
    setup_field();
    ASSERT_FALSE(contrl.l_few_part);
    const auto f = fields();
    if (q == 1) {
      curved = f;
      for (int k = 1; k <= 41; ++k) qc.push_back(curve_cath.qc(k));
      continue;
    }
    for (int k = 1; k <= 41; ++k) EXPECT_NEAR(curve_cath.qc(k), 2 * qc[k - 1], 1e-12 * std::abs(qc[k - 1])) << k;
    for (std::size_t m = 0; m < f.size(); ++m) {
      EXPECT_NEAR(f[m][0], 2 * curved[m][0], 1e-9 * std::abs(curved[m][0]));
      EXPECT_NEAR(f[m][1], 2 * curved[m][1], 1e-9 * std::abs(curved[m][1]));
    }
  }
  for (std::size_t m = 0; m < curved.size(); ++m) {
    SCOPED_TRACE("at r " + std::to_string(pts[m][0]) + ", z " + std::to_string(pts[m][1]));
    const double size = std::hypot(mirror[m][0], mirror[m][1]);
    EXPECT_NEAR(curved[m][0], mirror[m][0], 0.02 * size) << "Er";
    EXPECT_NEAR(curved[m][1], mirror[m][1], 0.02 * size) << "Ez";
  }
}

}  // namespace
}  // namespace vorix
