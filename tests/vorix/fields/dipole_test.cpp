// The dipole table with its edge and fringe lines, and the dipole field.
#include "vorix/fields/dipole.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "vorix/core/constants.h"
#include "vorix/core/csr.h"
#include "vorix/core/dipole.h"
#include "vorix/core/input.h"
#include "vorix/core/state.h"
#include "vorix/core/stop.h"
#include "vorix/core/store.h"

namespace vorix {
namespace {

using C = std::complex<double>;

constexpr double B0 = 29979245.8;  // c times 0.1 T [V/m]

// Dipole i with the corners given, gaps 0.05 and 0.1 T.
void dipole_at(int i, C d1, C d2, C d3, C d4, const char* type = "hor") {
  Dipole& d = dipole;
  d.d_type(i) = type;
  d.d_type(i).resize(10, ' ');
  d.d1(i) = d1;
  d.d2(i) = d2;
  d.d3(i) = d3;
  d.d4(i) = d4;
  d.d_gap(1, i) = d.d_gap(2, i) = 0.05;
  d.d_strength(i) = 0.1;
  d.n_dipole = std::max(d.n_dipole, i);
}
void rectangle(int i, const char* type = "hor") { dipole_at(i, {-0.1, 0}, {0.1, 0}, {-0.1, 0.5}, {0.1, 0.5}, type); }

// Runs readd for dipoles 1..n with standard output captured; "STOP" at the
// end when the set-up stopped.
std::string set_up(int n) {
  ::testing::internal::CaptureStdout();
  std::string tail;
  try {
    for (int i = 1; i <= n; ++i) readd(i);
  } catch (const ProgramStop&) {
    tail = "STOP";
  }
  return ::testing::internal::GetCapturedStdout() + tail;
}

struct Field {
  double bx = 0, by = 0, bz = 0;
  int j = -1;
};
Field field(double x, double y, double z) {
  Field f;
  getd(x, y, z, f.bx, f.by, f.bz, f.j, 0);
  return f;
}

// Program-start state, the species constants and the particle being pushed:
// an electron with beta*gamma = 10 along z.
void fresh() {
  reset_state();
  set_constants();
  vector.yvec.allocate(fortio::Bounds{1, 10});
  vector.iyvec.allocate(fortio::Bounds{1, 6});
  vector.yvec(6) = 10;
  vector.iyvec(2) = 1;
}

class Dipoles : public ::testing::Test {
 protected:
  void SetUp() override { fresh(); }
};

TEST_F(Dipoles, RectangleEdgeAndFringeLines) {
  for (const bool swapped : {false, true}) {
    SCOPED_TRACE(swapped ? "corners given right to left" : "corners given left to right");
    fresh();
    if (swapped)
      dipole_at(1, {0.1, 0}, {-0.1, 0}, {0.1, 0.5}, {-0.1, 0.5});
    else
      rectangle(1);
    const std::string out = set_up(1);
    ASSERT_EQ(out, "     horizontal dipole no.:   1\n");
    const Dipole& d = dipole;
    const double side = swapped ? -1 : 1;
    EXPECT_DOUBLE_EQ(d.d_normal_x(1, 1), 0);
    EXPECT_DOUBLE_EQ(d.d_normal_z(1, 1), 1);
    EXPECT_DOUBLE_EQ(d.d_normal_z(2, 1), -1);
    EXPECT_DOUBLE_EQ(d.d_normal_x(3, 1), side);
    EXPECT_DOUBLE_EQ(d.d_normal_x(4, 1), -side);
    const double x1 = -0.1 * side;
    EXPECT_DOUBLE_EQ(d.d_fringe_x(1, 1), x1);
    EXPECT_DOUBLE_EQ(d.d_fringe_z(1, 1), -0.075);
    EXPECT_DOUBLE_EQ(d.d_fringe_z(5, 1), 0.075);
    EXPECT_DOUBLE_EQ(d.d_fringe_z(3, 1), 0.575);
    EXPECT_DOUBLE_EQ(d.d_fringe_z(7, 1), 0.425);
    EXPECT_DOUBLE_EQ(d.d_xmin(1), -0.1);
    EXPECT_DOUBLE_EQ(d.d_xmax(1), 0.1);
    EXPECT_DOUBLE_EQ(d.d_zmin(1), -0.075);
    EXPECT_DOUBLE_EQ(d.d_zmax(1), 0.575);
  }
}

TEST_F(Dipoles, BadGeometryStops) {
  struct Case {
    const char* name;
    C d1, d2, d3, d4;
    double gap;
    const char* message;
  };
  const Case cases[] = {
      {"all corners at one point", {0, 0}, {0, 0}, {0, 0}, {0, 0}, 0.05, "Error: Edge lines not defined"},
      {"edges crossing", {-0.1, 0}, {0.1, 0.5}, {-0.1, 0.5}, {0.1, 0}, 0.05, "Error: Cross over in edge line definition"},
      {"D3 and D4 exchanged", {-0.1, 0}, {0.1, 0}, {0.1, 0.5}, {-0.1, 0.5}, 0.05, "Error: Line crossing in edge definition"},
      {"gaps of 0.2", {-0.1, 0}, {0.1, 0}, {-0.1, 0.5}, {0.1, 0.5}, 0.2, "Error: Fringe fields overlap, reduce gap height"},
      {"side along an edge", {-0.1, 0}, {0.1, 0}, {0.3, 0}, {0.1, 0.5}, 0.05,
       "Error: a side of dipole 1 runs parallel to an edge line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    dipole_at(1, c.d1, c.d2, c.d3, c.d4);
    dipole.d_gap(1, 1) = dipole.d_gap(2, 1) = c.gap;
    const std::string out = set_up(1);
    EXPECT_NE(out.find(std::string(" ") + c.message + "\n  Program stops\nSTOP"), std::string::npos) << out;
  }
  // Inner fringe lines that coincide pass.
  fresh();
  rectangle(1);
  dipole.d_gap(1, 1) = dipole.d_gap(2, 1) = 0.5 / 3;
  EXPECT_EQ(set_up(1).find("STOP"), std::string::npos);
  // A horizontal and a vertical dipole may not overlap.
  fresh();
  rectangle(1);
  rectangle(2, "vertical");
  const std::string out = set_up(2);
  EXPECT_NE(out.find("     WARNING: dipoles number:   1 and   2 overlap\n\n"
                     "  Error: Horizontal and vertical dipoles aren't allowed to overlap\n  Program stops\nSTOP"),
            std::string::npos)
      << out;
}

TEST_F(Dipoles, OverlapsAreFoundAndFlagged) {
  // Three rectangles shifted along z by 0.1 m: every pair overlaps.
  for (int i = 1; i <= 3; ++i) dipole_at(i, {-0.1, 0.1 * i}, {0.1, 0.1 * i}, {-0.1, 0.1 * i + 0.5}, {0.1, 0.1 * i + 0.5});
  std::string out = set_up(3);
  const auto w12 = out.find("dipoles number:   1 and   2 overlap"), w13 = out.find("dipoles number:   1 and   3 overlap"),
             w23 = out.find("dipoles number:   2 and   3 overlap");
  ASSERT_NE(w12, std::string::npos) << out;
  ASSERT_NE(w13, std::string::npos) << out;
  ASSERT_NE(w23, std::string::npos) << out;
  EXPECT_LT(w12, w13);
  EXPECT_LT(w13, w23);
  EXPECT_TRUE(d_overlap.d_overlap(1));
  EXPECT_TRUE(d_overlap.d_overlap(2));
  EXPECT_FALSE(d_overlap.d_overlap(3));
  EXPECT_EQ(input.n_warn, 3);

  // Two regions crossing like a plus sign, no fringe point inside the other.
  fresh();
  dipole_at(1, {-0.3, 0.2}, {0.3, 0.2}, {-0.3, 0.3}, {0.3, 0.3});
  dipole_at(2, {-0.05, 0}, {0.05, 0}, {-0.05, 0.5}, {0.05, 0.5});
  dipole.d_gap(1, 1) = dipole.d_gap(2, 1) = dipole.d_gap(1, 2) = dipole.d_gap(2, 2) = 0;
  out = set_up(2);
  EXPECT_NE(out.find("dipoles number:   1 and   2 overlap"), std::string::npos) << out;
  // Apart: no warning.
  fresh();
  rectangle(1);
  dipole_at(2, {-0.1, 1}, {0.1, 1}, {-0.1, 1.5}, {0.1, 1.5});
  EXPECT_EQ(set_up(2).find("overlap"), std::string::npos);
}

// The field of the rectangle at 0.1 T: s1 = z / 0.05 near edge 1.
TEST_F(Dipoles, FieldOfTheRectangle) {
  rectangle(1);
  set_up(1);
  dipole.d_pending(1) = false;
  struct Case {
    double x, y, z, by, bz;
  };
  const Case cases[] = {{0, 0.01, 0, 0.5 * B0, 0.2 * B0},
                        {0, 0.01, 0.025, 0.880797 * B0, 0.0839949 * B0},
                        {0, 0.01, 0.25, B0, 0},
                        {0.05, 0, 0.075 - 1e-12, 0.9975274 * B0, 0},
                        {0.05, 0, 0.075, B0, 0},
                        {0, 0, -0.075 + 1e-12, 0.0024726 * B0, 0},
                        {0, 0.01, 0.5 - 0.025, 0.880797 * B0, -0.0839949 * B0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.z));
    const Field f = field(c.x, c.y, c.z);
    ASSERT_EQ(f.j, 1);
    EXPECT_NEAR(f.bx, 0, 1e-9 * B0);
    EXPECT_NEAR(f.by, c.by, 1e-6 * B0);
    EXPECT_NEAR(f.bz, c.bz, 1e-6 * B0);
  }
  // On the outer fringe line, on the side lines and beyond: outside.
  EXPECT_EQ(field(0, 0, dipole.d_fringe_z(1, 1)).j, 0);
  EXPECT_EQ(field(0.1, 0, 0.25).j, 0);
  EXPECT_EQ(field(-0.1, 0, 0.25).j, 0);
  EXPECT_EQ(field(0, 0, 0.6).j, 0);
}

// Along the axis the field integral is B0 times the 0.5 m between the edge
// lines: the Fermi fall-off is odd about each edge line and its cuts at 1.5
// gap heights on either side cancel.
TEST_F(Dipoles, FieldIntegralEqualsHardEdges) {
  rectangle(1);
  set_up(1);
  dipole.d_pending(1) = false;
  const double breaks[] = {-0.075, 0.075, 0.425, 0.575};
  double integral = 0;
  // Gauss-Legendre, 5 points, on 200 pieces between each pair of breaks.
  const double xg[5] = {0, -0.5384693101056831, 0.5384693101056831, -0.9061798459386640, 0.9061798459386640};
  const double wg[5] = {0.5688888888888889, 0.4786286704993665, 0.4786286704993665, 0.2369268850561891,
                        0.2369268850561891};
  for (int b = 0; b < 3; ++b) {
    const int n = 200;
    const double h = (breaks[b + 1] - breaks[b]) / n;
    for (int k = 0; k < n; ++k) {
      const double mid = breaks[b] + (k + 0.5) * h;
      for (int g = 0; g < 5; ++g) integral += wg[g] * h / 2 * field(0, 0, mid + xg[g] * h / 2).by;
    }
  }
  EXPECT_NEAR(integral, B0 * 0.5, 1e-6 * B0 * 0.5);
}

TEST_F(Dipoles, StrengthFromTheRadiusAtTheFirstParticle) {
  rectangle(1);
  dipole.d_strength(1) = 0;
  dipole.d_radius(1) = 1;
  set_up(1);
  ::testing::internal::CaptureStdout();
  field(0, 0, 0.25);
  field(0, 0, 0.3);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NEAR(dipole.d_strength(1), -10 * 511003.0 / 299792458.0, 1e-12);
  EXPECT_EQ(out, "     field strength of dipole no.:   1     =  -1.7045E-02 T\n");
  // The radius from the strength.
  fresh();
  rectangle(1);
  set_up(1);
  ::testing::internal::CaptureStdout();
  field(0, 0, 0.25);
  ::testing::internal::GetCapturedStdout();
  EXPECT_NEAR(dipole.d_radius(1), -10 * 511003.0 / (299792458.0 * 0.1), 1e-12);
  // Neither given: a warning, no field and nothing derived.
  fresh();
  rectangle(1);
  dipole.d_strength(1) = 0;
  EXPECT_NE(set_up(1).find("WARNING: neither field strength nor bending radius are defined"), std::string::npos);
  const Field f = field(0, 0, 0.25);
  EXPECT_EQ(f.by, 0);
  EXPECT_EQ(dipole.d_radius(1), 0);
}

TEST_F(Dipoles, OverlappingFieldsAdd) {
  rectangle(1);
  dipole_at(2, {-0.1, 0.3}, {0.1, 0.3}, {-0.1, 0.8}, {0.1, 0.8});
  set_up(2);
  dipole.d_pending(1) = dipole.d_pending(2) = false;
  // At z = 0.45 m dipole 1 falls off (s2 = 1) and dipole 2 is at full field.
  const double b1 = B0 / (1 + std::exp(-4.0));
  Field f = field(0, 0, 0.45);
  EXPECT_EQ(f.j, 2);
  EXPECT_NEAR(f.by, b1 + B0, 1e-9 * B0);
  // Inside dipole 2 only.
  f = field(0, 0, 0.7);
  EXPECT_EQ(f.j, 2);
  EXPECT_NEAR(f.by, B0, 1e-9 * B0);
  // Without the flag the first dipole acts alone.
  d_overlap.d_overlap(1) = false;
  f = field(0, 0, 0.45);
  EXPECT_EQ(f.j, 1);
  EXPECT_NEAR(f.by, b1, 1e-9 * B0);
}

TEST_F(Dipoles, VerticalDipoleAndHardEdge) {
  rectangle(1, "Vertical");
  EXPECT_EQ(set_up(1), "     vertical dipole no.:   1\n");
  dipole.d_pending(1) = false;
  // The corners are (y, z): on edge 1, 10 mm off the mid-plane in -x.
  Field f = field(-0.01, 0, 0);
  ASSERT_EQ(f.j, 1);
  EXPECT_NEAR(f.bx, -0.5 * B0, 1e-6 * B0);
  EXPECT_NEAR(f.by, 0, 1e-9 * B0);
  EXPECT_NEAR(f.bz, 0.2 * B0, 1e-6 * B0);
  EXPECT_NEAR(field(0, 0, 0.25).bx, -B0, 1e-9 * B0);

  // A gap of 0: the full field from the edge line on, nothing before it.
  fresh();
  rectangle(1);
  dipole.d_gap(1, 1) = 0;
  set_up(1);
  dipole.d_pending(1) = false;
  EXPECT_EQ(field(0, 0.01, 1e-9).by, B0);
  EXPECT_EQ(field(0, 0.01, 1e-9).bz, 0);
  EXPECT_EQ(field(0, 0.01, -1e-9).j, 0);
}

}  // namespace
}  // namespace vorix
