#include "vorix/fem/overlap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fem_mesh.h"

namespace vorix::test {
namespace {

struct Corners {
  double z[3], r[3];
};
// Twice the signed area of a triangle.
double tri_area(const Corners& t) {
  return std::abs((t.z[1] - t.z[0]) * (t.r[2] - t.r[0]) - (t.z[2] - t.z[0]) * (t.r[1] - t.r[0])) / 2;
}

struct AreaCase {
  Corners t;
  double z1, z2, r1, r2, area;
};

// Areas of triangles in cells, each known by elementary geometry.
TEST(CrossArea, TrianglesClippedByCells) {
  const std::vector<AreaCase> cases = {
      {{{0, 1, 0}, {0, 0, 1}}, 0, 1, 0, 1, 0.5},                 // the triangle fills half the cell
      {{{-1, 3, -1}, {-1, -1, 3}}, 0, 1, 0, 1, 1.0},             // the cell inside, hypotenuse above it
      {{{0.5, 0.5, 2}, {-1, 2, 0.5}}, 0, 1, 0, 1, 0.5},          // a vertical side through the cell
      {{{0.5, 1.5, 0.5}, {0.5, 0.5, 1.5}}, 0, 1, 0, 1, 0.25},    // a corner of the triangle in the cell
      {{{-0.5, 1.5, 0.5}, {0.25, 0.25, 2.25}}, 0, 1, 0, 1, 0.75},// apex above the cell
      {{{0, 2, 0}, {0, 0, 0.5}}, 0, 2, 0, 0.5, 0.5},             // a cell that is not square
      {{{0.2, 0.7, 0.4}, {0.1, 0.3, 0.9}}, 0, 1, 0, 1, 0.18},     // wholly inside: its own area
      {{{2, 3, 2}, {0, 0, 1}}, 0, 1, 0, 1, 0},                   // beside the cell
  };
  for (const AreaCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "corners z " << c.t.z[0] << ' ' << c.t.z[1] << ' ' << c.t.z[2]);
    EXPECT_NEAR(cross_area(c.z1, c.z2, c.r1, c.r2, c.t.z, c.t.r), c.area, 1e-12);
    EXPECT_EQ(is_cross(c.z1, c.z2, c.r1, c.r2, c.t.z, c.t.r), c.area > 0);
  }
  EXPECT_NEAR(tri_area(cases[6].t), 0.18, 1e-15);
}

// A cell inside a large triangle whose edges all pass outside it: the two
// lower edges below the cell, the long one above.
TEST(CrossArea, CellInsideLargeTriangle) {
  const Corners t{{-10, 10, 0.5}, {0.5, 0.5, -20}};
  const Corners up{{-10, 10, 0.5}, {-0.5, -0.5, 30}};
  for (const Corners& c : {t, up}) {
    EXPECT_TRUE(is_cross(0.25, 0.75, 0, 0.25, c.z, c.r));
    EXPECT_NEAR(cross_area(0.25, 0.75, 0, 0.25, c.z, c.r), 0.5 * 0.25, 1e-12);
  }
}

// A triangle that touches the cell along one of its sides or at a corner from
// outside does not overlap it; the cell enlarged by 1e-05 of its lengths
// does.
TEST(IsCross, TouchingFromOutside) {
  const std::vector<Corners> touching = {
      {{1, 2, 2}, {0, 0, 1}},          // along the side z = 1
      {{0, 1, 0.5}, {1, 1, 2}},        // along the side r = 1
      {{1, 2, 1.5}, {1, 1, 2}},        // at the corner (1, 1)
      {{-1, 0, -1}, {0.2, 0.5, 0.8}},  // a corner on the side z = 0
  };
  for (const Corners& c : touching) {
    SCOPED_TRACE(testing::Message() << "corners z " << c.z[0] << ' ' << c.z[1] << ' ' << c.z[2]);
    EXPECT_FALSE(is_cross(0, 1, 0, 1, c.z, c.r));
    EXPECT_TRUE(is_cross(-1e-05, 1 + 1e-05, -1e-05, 1 + 1e-05, c.z, c.r));
    EXPECT_NEAR(cross_area(0, 1, 0, 1, c.z, c.r), 0, 1e-12);
  }
  // An edge that cuts a corner of the cell by a little does overlap it,
  // though neither the cell nor the triangle lies in the other.
  const Corners cut{{0.97, 1.2, 1.2}, {-0.1, 2, -0.1}};
  EXPECT_TRUE(is_cross(0, 1, 0, 1, cut.z, cut.r));
}

TEST(InTr, BothOrientationsEdgesAndDegenerate) {
  const Corners ccw{{0, 1, 0}, {0, 0, 1}}, cw{{0, 0, 1}, {0, 1, 0}};
  for (const Corners& c : {ccw, cw}) {
    EXPECT_TRUE(in_tr(0.2, 0.2, c.z, c.r));
    EXPECT_TRUE(in_tr(0.5, 0.5, c.z, c.r));  // on the hypotenuse
    EXPECT_TRUE(in_tr(0, 0, c.z, c.r));      // a corner
    EXPECT_TRUE(in_tr(0.5, 0, c.z, c.r));    // on a side
    EXPECT_FALSE(in_tr(0.6, 0.5, c.z, c.r));
    EXPECT_FALSE(in_tr(-0.1, 0.5, c.z, c.r));
  }
  // Collinear corners hold no point, on their line or off it; such a
  // triangle overlaps a cell only where its edges cross the cell.
  const Corners flat{{0, 1, 2}, {0, 1, 2}};
  EXPECT_FALSE(in_tr(0.5, 0.5, flat.z, flat.r));
  EXPECT_FALSE(in_tr(5, -3, flat.z, flat.r));
  EXPECT_TRUE(is_cross(0.25, 0.75, 0.25, 0.75, flat.z, flat.r));
  EXPECT_FALSE(is_cross(0.25, 0.75, 1.5, 1.75, flat.z, flat.r));
}

TEST(UnderArea, StripsOfTheUnitSquare) {
  EXPECT_EQ(under_area(0.5, 0.5, 0, 1), 0);        // vertical: no strip
  EXPECT_EQ(under_area(0.3, 0.3 + 5e-6, 0, 1), 0); // nearly vertical
  EXPECT_DOUBLE_EQ(under_area(0, 1, 1, 1), 1);     // along the top: the whole strip
  EXPECT_DOUBLE_EQ(under_area(0.25, 0.5, 1, 1), 0.25);
  EXPECT_DOUBLE_EQ(under_area(-1, 2, 3, 3), 1);    // above the square
  EXPECT_EQ(under_area(0, 1, 0, 0), 0);            // along the bottom
  EXPECT_EQ(under_area(1, 2, 0.5, 0.5), 0);        // right of the square
  // A rising line through (0, -0.5) and (1, 1.5): zero below y = 0 up to
  // x = 0.25, a triangle up to 0.75, full height beyond.
  EXPECT_NEAR(under_area(0, 1, -0.5, 1.5), 0.25 + 0.25, 1e-15);
  EXPECT_NEAR(under_area(0, 1, 1.5, -0.5), 0.25 + 0.25, 1e-15);
  // A trapezoid inside: mean height times width.
  EXPECT_NEAR(under_area(0.2, 0.6, 0.3, 0.5), 0.4 * 0.4, 1e-15);
}

TEST(GetMinmax3, StationaryPointsInsideTheRange) {
  double lo, hi;
  // t - t^3 on [0, 1]: end values 0, its maximum 2/(3 sqrt 3) at 1/sqrt 3.
  const double bulge[4] = {0, 1, 0, -1};
  get_minmax3(lo, hi, bulge, 0, 1);
  EXPECT_EQ(lo, 0);
  EXPECT_NEAR(hi, 2 / (3 * std::sqrt(3.0)), 1e-15);
  // Over [0, 0.5] the maximum is not reached: the end values.
  get_minmax3(lo, hi, bulge, 0, 0.5);
  EXPECT_EQ(hi, 0.5 - 0.125);
  // c4 = 0: the parabola 1 + 4 t (1 - t), maximum 2 at t = 1/2.
  const double parab[4] = {1, 4, -4, 0};
  get_minmax3(lo, hi, parab, 0, 1);
  EXPECT_EQ(lo, 1);
  EXPECT_DOUBLE_EQ(hi, 2);
  // D = 0: (t - 1/2)^3 has its one stationary point at an inflection,
  // between the end values -1/8 and 1/8.
  const double infl[4] = {-0.125, 0.75, -1.5, 1};
  get_minmax3(lo, hi, infl, 0, 1);
  EXPECT_DOUBLE_EQ(lo, -0.125);
  EXPECT_DOUBLE_EQ(hi, 0.125);
  // Both stationary points inside [-1.5, 1.5]: t^3 - 3 t has its maximum 2
  // at t = -1 and its minimum -2 at t = 1.
  const double two[4] = {0, -3, 0, 1};
  get_minmax3(lo, hi, two, -1.5, 1.5);
  EXPECT_DOUBLE_EQ(lo, -2);
  EXPECT_DOUBLE_EQ(hi, 2);
  // A straight line: the end values only.
  const double line[4] = {2, -1, 0, 0};
  get_minmax3(lo, hi, line, 0, 1);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 2);
}

class CurvedOverlap : public testing::Test {
 protected:
  void SetUp() override {
    fem_alloc(1, 1, 2);
  }
};

// A curved element with a straight side is its triangle; one whose side
// bulges by b t (1 - t) has the triangle's area plus b L / 6 (L the length
// of the side), and reaches into cells beyond its chord.
TEST_F(CurvedOverlap, AreaAndOverlapOfTheBulge) {
  const double bulge = 0.3;
  FemMesh m;
  m.cur.push_back({{0, 0.5, 1}, {1, 0, 1}, {0, 0, 0, 0}});
  m.cur.push_back({{0, 0.5, 1}, {1, 0, 1}, {bulge, 0, 0, 0}});
  fem_store(1, m);
  const Corners t{{0, 0.5, 1}, {1, 0, 1}};
  EXPECT_NEAR(cross_area_cur(-1, 2, -1, 2, 1, 1), tri_area(t), 1e-12);
  EXPECT_NEAR(cross_area_cur(0, 0.5, 0, 2, 1, 1), tri_area(t) / 2, 1e-12);
  // Ten chords of the parabola miss 1/100 of its segment.
  EXPECT_NEAR(cross_area_cur(-1, 2, -1, 2, 2, 1), tri_area(t) + bulge / 6 * 0.99, 1e-12);
  // A cell above the chord, inside the bulge (which reaches r = 1.075):
  // only the bulging element has area there.  The overlap test takes the
  // side 20 % further out from the apex, up to r = 1.29 at the bulge.
  EXPECT_TRUE(is_cross_cur(0.4, 0.6, 1.01, 1.05, 2, 1));
  EXPECT_GT(cross_area_cur(0.4, 0.6, 1.01, 1.05, 2, 1), 0.2 * 0.04 * 0.9);
  EXPECT_EQ(cross_area_cur(0.4, 0.6, 1.01, 1.05, 1, 1), 0);
  EXPECT_TRUE(is_cross_cur(0.45, 0.55, 1.25, 1.28, 2, 1));
  EXPECT_FALSE(is_cross_cur(0.45, 0.55, 1.25, 1.28, 1, 1));
  EXPECT_FALSE(is_cross_cur(0.4, 0.6, 1.3, 1.4, 2, 1));
  EXPECT_TRUE(is_cross_cur(0.2, 0.3, 0.6, 0.7, 2, 1));  // inside the triangle
}

}  // namespace
}  // namespace vorix::test
