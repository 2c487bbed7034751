// Solenoids: the profile reader and its checks, the stored expansion
// coefficients against a current loop's exact axis field, the off-axis field
// against the loop's exact field, overlaps, tilts and the interval search.
#include "vorix/fields/solenoid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fields_fixture.h"
#include "vorix/core/field_search.h"
#include "vorix/core/s_overlap.h"
#include "vorix/core/sol.h"

namespace vorix {
namespace {

using testing::contains;
using testing::padded;

constexpr double c_light = 299792458.0;
constexpr double a_loop = 0.05;  // loop radius [m]

// Axis field of a loop with mu0 I = 2 a (peak 1 T) and its derivatives.
double loop_b0(double z) { return a_loop * a_loop * a_loop / std::pow(a_loop * a_loop + z * z, 1.5); }
double loop_b1(double z) { return -3 * z * std::pow(a_loop, 3) / std::pow(a_loop * a_loop + z * z, 2.5); }
double loop_b2(double z) {
  const double s = a_loop * a_loop + z * z;
  return std::pow(a_loop, 3) * (12 * z * z - 3 * a_loop * a_loop) / std::pow(s, 3.5);
}
double loop_b3(double z) {
  const double s = a_loop * a_loop + z * z, a2 = a_loop * a_loop;
  return std::pow(a_loop, 3) * (45 * a2 * z - 60 * z * z * z) / std::pow(s, 4.5);
}

// The loop's exact field off the axis (complete elliptic integrals of
// modulus k), for mu0 I = 2 a: (Br, Bz) at radius r.
void loop_field(double r, double z, double& br, double& bz) {
  const double mu0i = 2 * a_loop, C = mu0i / M_PI;
  const double a2 = a_loop * a_loop, rho2 = r * r + z * z;
  const double alpha2 = a2 + rho2 - 2 * a_loop * r, beta2 = a2 + rho2 + 2 * a_loop * r;
  const double beta = std::sqrt(beta2), k = std::sqrt(1 - alpha2 / beta2);
  const double K = std::comp_ellint_1(k), E = std::comp_ellint_2(k);
  br = C * z / (2 * alpha2 * beta * r) * ((a2 + rho2) * E - alpha2 * K);
  bz = C / (2 * alpha2 * beta) * ((a2 - rho2) * E + alpha2 * K);
}

class Solenoids : public testing::FieldFiles {
 protected:
  // Solenoids 1..n from the given files, set up in order.
  std::string set_up(const std::vector<std::string>& files, int rows = 2100) {
    Sol& s = sol;
    s.n_sol = static_cast<int>(files.size());
    for (int k = 1; k <= s.n_sol; ++k) {
      s.file_bfield(k) = padded(files[k - 1]);
      s.s_higher_order(k) = true;
      if (s.maxb(k) == 0) s.maxb(k) = 1;
    }
    tables(7, rows, 0);
    return run([&] {
      for (int k = 1; k <= sol.n_sol; ++k) readb(k);
    });
  }
  double col(int j, int c, int k = 1) { return sol.s_bfield(j, c, k); }
};

TEST_F(Solenoids, LoopColumnsAreTheAxisFieldAndItsDerivatives) {
  write_profile("loop.dat", -0.5, 0.5, 2001, loop_b0);
  const std::string out = set_up({"loop.dat"});
  ASSERT_FALSE(stopped) << out;
  const int n = sol.s_npts(1);
  ASSERT_EQ(n, 2001);
  // Each column against its closed form, relative to the column's peak; the
  // centred differences on a 0.5 mm grid are exact to (h/a)^2 = 1e-4 times
  // the next derivative, three passes deep for column 5.
  const struct {
    int c;
    double factor;
    double (*exact)(double);
    double peak, tol;
  } cols[] = {{2, c_light, loop_b0, 1, 1e-12},
              {3, -c_light / 2, loop_b1, 0.86 / a_loop, 2e-4},
              {4, -c_light / 4, loop_b2, 3 / (a_loop * a_loop), 7e-4},
              {5, c_light / 16, loop_b3, 8.06 / std::pow(a_loop, 3), 2e-3}};
  for (const auto& c : cols) {
    double worst = 0;
    for (int j = 1; j <= n; ++j)
      worst = std::max(worst, std::fabs(col(j, c.c) - c.factor * c.exact(col(j, 1))));
    EXPECT_LT(worst / (std::fabs(c.factor) * c.peak), c.tol) << "column " << c.c;
  }
  // The printed summary: the peak 1 T at z = 0 and the integral of Bz^2,
  // 3 pi a / 8 for the loop.
  EXPECT_TRUE(contains(out, "     Reading solenoid field data from:    loop.dat")) << out;
  EXPECT_TRUE(contains(out, "     maximum |Bz| field                     1.000     T\n")) << out;
  EXPECT_TRUE(contains(out, "     at                                     0.000     m\n")) << out;
  EXPECT_NEAR(3 * M_PI * a_loop / 8, 0.058905, 1e-6);
  EXPECT_TRUE(contains(out, "     integral Bz squared                   5.8905E-02 T^2m\n\n")) << out;
}

TEST_F(Solenoids, OffAxisFieldMatchesTheExactLoopField) {
  write_profile("loop.dat", -0.5, 0.5, 2001, loop_b0);
  ASSERT_FALSE((set_up({"loop.dat"}), stopped));
  const double r = 0.005;
  for (double z : {-0.08, -0.03, -0.0101, 0.0, 0.0123, 0.02, 0.05}) {
    for (double phi : {0.0, 0.7, 2.5}) {
      const double x = r * std::cos(phi), y = r * std::sin(phi);
      double bx = 0, by = 0, bz = 0;
      int j = -1;
      getb(x, y, z, bx, by, bz, j);
      ASSERT_EQ(j, 1);
      double br, bze;
      loop_field(r, z, br, bze);
      const double dx = bx / c_light - br * std::cos(phi), dy = by / c_light - br * std::sin(phi);
      const double dz = bz / c_light - bze;
      const double size = std::hypot(br, bze);
      EXPECT_LT(std::sqrt(dx * dx + dy * dy + dz * dz) / size, 2e-4) << "z " << z << " phi " << phi;
    }
  }
}

// The same file far from z = 0 gives the same coefficients: the end
// parabolas of the derivatives are fitted on positions counted from their
// first point.
TEST_F(Solenoids, PositionShiftsTheProfileOnly) {
  write_profile("loop.dat", -0.5, 0.5, 2001, loop_b0);
  sol.s_pos(2) = 20.0;
  ASSERT_FALSE((set_up({"loop.dat", "loop.dat"}), stopped));
  for (int c = 2; c <= 5; ++c) {
    double peak = 0, worst = 0;
    for (int j = 1; j <= 2001; ++j) {
      peak = std::max(peak, std::fabs(col(j, c, 1)));
      worst = std::max(worst, std::fabs(col(j, c, 2) - col(j, c, 1)));
    }
    EXPECT_LT(worst / peak, 1e-9) << "column " << c;
  }
  EXPECT_NEAR(col(1, 1, 2), 19.5, 1e-12);
}

// Reader cases: what is kept, what is scaled, what stops the run.
TEST_F(Solenoids, ReaderCases) {
  const struct Case {
    const char* what;
    const char* text;
    double maxb;
    bool noscale;
    int smooth;
    const char* stop;     // text of the stop message, or nullptr
    int n;                // points kept
    double peak;          // printed and stored peak [T]
  } cases[] = {
      {"equal z keeps the first line", "0 1\n1 2\n1 7\n2 3\n3 2\n4 1\n", 1, false, 0, nullptr, 5, 1},
      {"five points are enough", "0 1\n1 2\n2 4\n3 2\n4 1\n", 2, false, 0, nullptr, 5, 2},
      {"four points stop", "0 1\n1 2\n2 3\n3 1\n", 1, false, 0,
       "Error: At least 5 data points are needed in a field table", 0, 0},
      {"blank lines, commas and extra columns", "\n0, 1 9\n1,2\n\n2 4 x\n3 2\n4 1\n", 1, false, 0, nullptr, 5, 1},
      {"unscaled takes the file's signed peak", "0 1\n1 2\n2 -4\n3 2\n4 1\n", 3, true, 0, nullptr, 5, -4},
      {"negative peak scaled to MAXB", "0 -1\n1 -2\n2 -4\n3 -2\n4 -1\n", 0.5, false, 0, nullptr, 5, 0.5},
      {"smoothing keeps the ends", "0 1\n1 3\n2 1\n3 3\n4 1\n", 1, true, 1, nullptr, 5, 3},
      {"decreasing z stops", "0 1\n1 2\n0.5 3\n2 1\n3 1\n", 1, false, 0, "Error: z decreases in file p.dat at line 3",
       0, 0},
      {"all zero stops", "0 0\n1 0\n2 0\n3 0\n4 0\n", 1, false, 0,
       "Error: the profile of solenoid 1 is zero at every point of p.dat", 0, 0},
      {"a word is a read error", "0 1\n1 2\nz B\n", 1, false, 0, "Error while reading file: p.dat", 0, 0},
      {"a missing file", nullptr, 1, false, 0, "          File not found\n          Program stops", 0, 0},
  };
  for (const Case& c : cases) {
    reset_state();
    if (c.text) write("p.dat", c.text);
    else std::filesystem::remove("p.dat");
    sol.maxb(1) = c.maxb;
    sol.s_noscale(1) = c.noscale;
    sol.s_smooth(1) = c.smooth;
    const std::string out = set_up({"p.dat"}, 10);
    EXPECT_EQ(stopped, c.stop != nullptr) << c.what << "\n" << out;
    if (c.stop) {
      EXPECT_TRUE(contains(out, c.stop)) << c.what << "\n" << out;
      continue;
    }
    EXPECT_EQ(sol.s_npts(1), c.n) << c.what;
    double peak = 0;
    for (int j = 1; j <= c.n; ++j)
      if (std::fabs(col(j, 2)) > std::fabs(peak)) peak = col(j, 2);
    EXPECT_NEAR(peak / c_light, c.peak, 1e-12) << c.what;
    if (c.noscale) { EXPECT_EQ(sol.maxb(1), c.peak) << c.what; }
  }
}

TEST_F(Solenoids, EqualZKeepsTheFirstValue) {
  write("p.dat", "0 1\n1 2\n1 7\n2 3\n3 2\n4 1\n");
  sol.s_noscale(1) = true;
  ASSERT_FALSE((set_up({"p.dat"}), stopped));
  EXPECT_EQ(col(2, 1), 1.0);
  EXPECT_EQ(col(2, 2), 2 * c_light);
  EXPECT_EQ(col(3, 1), 2.0);
}

// One smoothing pass replaces each inner value by the line through its
// neighbours; the ends stay.
TEST_F(Solenoids, SmoothingPass) {
  write("p.dat", "0 1\n1 3\n2 1\n4 5\n5 1\n");
  sol.s_noscale(1) = true;
  sol.s_smooth(1) = 1;
  const std::string out = set_up({"p.dat"});
  ASSERT_FALSE(stopped) << out;
  EXPECT_TRUE(contains(out, "     field smoothing is applied\n")) << out;
  const double expect[] = {1, 1, 3 + (5 - 3) * 1.0 / 3, 1 + (1 - 1) * 2.0 / 3, 1};
  for (int j = 1; j <= 5; ++j) EXPECT_NEAR(col(j, 2) / c_light, expect[j - 1], 1e-14) << j;
}

TEST_F(Solenoids, EndsAreInsideAndOutsideLeavesTheField) {
  write_profile("loop.dat", -0.5, 0.5, 2001, loop_b0);
  ASSERT_FALSE((set_up({"loop.dat"}), stopped));
  for (double z : {-0.5, 0.5}) {
    double bx = 0, by = 0, bz = 0;
    int j = 0;
    getb(0, 0, z, bx, by, bz, j);
    EXPECT_EQ(j, 1);
    EXPECT_NEAR(bz / c_light, loop_b0(z), 1e-15);
    EXPECT_EQ(bx, 0);
  }
  for (double z : {std::nextafter(-0.5, -1.0), std::nextafter(0.5, 1.0), double(NAN)}) {
    double bx = 7, by = 8, bz = 9;
    int j = 5;
    getb(0.001, 0, z, bx, by, bz, j);
    EXPECT_EQ(j, 0);
    EXPECT_EQ(bx, 7);
    EXPECT_EQ(by, 8);
    EXPECT_EQ(bz, 9);
  }
}

TEST_F(Solenoids, WithoutHigherOrderBzIsTheAxisFieldAndBrLinear) {
  write_profile("loop.dat", -0.5, 0.5, 2001, loop_b0);
  ASSERT_FALSE((set_up({"loop.dat"}), stopped));
  sol.s_higher_order(1) = false;
  int k = 1;
  run([&] { readb(k); });
  double bz0 = 0, bx = 0, by = 0, bz = 0, bx2 = 0;
  int j;
  getb(0, 0, 0.02, bx, by, bz0, j);
  getb(0.004, 0, 0.02, bx, by, bz, j);
  getb(0.008, 0, 0.02, bx2, by, bz, j);
  EXPECT_EQ(bz, bz0);
  EXPECT_NEAR(bx2, 2 * bx, 1e-12 * std::fabs(bx));
}

// Solenoids 1 and 2 overlap, 3 lies apart: inside both the sum and j = 2,
// inside only 2 its own field.
TEST_F(Solenoids, OverlapsAreSummed) {
  write_profile("a.dat", 0.0, 0.4, 41, [](double z) { return 1 + z; });
  write_profile("b.dat", 0.3, 0.6, 31, [](double z) { return 2 - z; });
  write_profile("c.dat", 1.0, 1.2, 21, [](double) { return 1.0; });
  sol.s_noscale(1) = sol.s_noscale(2) = sol.s_noscale(3) = true;
  const std::string out = set_up({"a.dat", "b.dat", "c.dat"});
  ASSERT_FALSE(stopped) << out;
  EXPECT_TRUE(contains(out, "     solenoids number:   1 and   2 overlap\n")) << out;
  EXPECT_TRUE(s_overlap.s_overlap(1));
  EXPECT_FALSE(s_overlap.s_overlap(2));
  double bx, by, bz;
  int j;
  getb(0, 0, 0.35, bx, by, bz, j);
  EXPECT_EQ(j, 2);
  EXPECT_NEAR(bz / c_light, (1 + 0.35) + (2 - 0.35), 1e-12);
  getb(0, 0, 0.5, bx, by, bz, j);
  EXPECT_EQ(j, 2);
  EXPECT_NEAR(bz / c_light, 2 - 0.5, 1e-12);
  getb(0, 0, 1.1, bx, by, bz, j);
  EXPECT_EQ(j, 3);
  EXPECT_NEAR(bz / c_light, 1.0, 1e-12);
}

// A solenoid tilted in x: on its own tilted axis the field is the axis field
// along the axis direction.
TEST_F(Solenoids, TiltedSolenoidFieldFollowsItsAxis) {
  write_profile("loop.dat", -0.5, 0.5, 2001, loop_b0);
  const double t = 0.1;
  sol.s_xrot(1) = t;
  sol.s_xoff(1) = 0.002;
  ASSERT_FALSE((set_up({"loop.dat"}), stopped));
  EXPECT_TRUE(sol.s_rot(1));
  for (double s : {-0.03, 0.0, 0.02}) {
    // Along the axis through (x_off, 0, 0) with direction (sin t, 0, cos t).
    const double x = 0.002 + s * std::sin(t), z = s * std::cos(t);
    double bx = 0, by = 0, bz = 0;
    int j = 0;
    getb(x, 0, z, bx, by, bz, j);
    ASSERT_EQ(j, 1);
    const double b = loop_b0(s) * c_light;
    EXPECT_NEAR(bx, b * std::sin(t), 1e-6 * b) << s;
    EXPECT_NEAR(bz, b * std::cos(t), 1e-6 * b) << s;
    EXPECT_NEAR(by, 0, 1e-9 * b);
  }
}

// A search start left beyond a shorter profile read since is brought back.
TEST_F(Solenoids, IntervalSearchSurvivesAShorterProfile) {
  write_profile("loop.dat", -0.5, 0.5, 2001, loop_b0);
  ASSERT_FALSE((set_up({"loop.dat"}), stopped));
  double bx, by, bz;
  int j;
  getb(0, 0, 0.49, bx, by, bz, j);
  EXPECT_GT(field_search.s_i_old(1), 1900);
  write_profile("short.dat", -0.5, 0.5, 11, loop_b0);
  sol.file_bfield(1) = padded("short.dat");
  int k = 1;
  run([&] { readb(k); });
  getb(0, 0, 0.45, bx, by, bz, j);
  EXPECT_EQ(j, 1);
  EXPECT_EQ(field_search.s_i_old(1), 10);
  EXPECT_NEAR(bz / c_light, (loop_b0(0.4) + loop_b0(0.5)) / 2, 1e-12);
}

}  // namespace
}  // namespace vorix
