// Quadrupoles: field regions per model, the short-element factor, the
// profile file, the strength completion, the fringe field, multipoles,
// tilts and overlaps.
#include "vorix/fields/quadrupole.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "fields_fixture.h"
#include "vorix/core/constants.h"
#include "vorix/core/input.h"
#include "vorix/core/q_overlap.h"
#include "vorix/core/quad.h"
#include "vorix/core/set_q.h"
#include "vorix/core/store.h"

namespace vorix {
namespace {

using testing::contains;
using testing::padded;

constexpr double c_light = 299792458.0;

class Quadrupoles : public testing::FieldFiles {
 protected:
  void SetUp() override {
    FieldFiles::SetUp();
    fresh();
  }
  // Program-start state, the default bore and the pushed particle.
  static void fresh() {
    reset_state();
    quad.q_bore.fill(0.035);  // the deck default
    set_constants();
    // The particle being pushed: an electron with beta*gamma 10 along z.
    vector.yvec.allocate(fortio::Bounds{1, 10});
    vector.iyvec.allocate(fortio::Bounds{1, 5});
    vector.yvec(6) = 10;
    vector.iyvec(2) = 1;
  }
  // Elements 1..n set up in order, profile slices for the first `slices`.
  std::string set_up(int n, int slices = 0, int rows = 50) {
    quad.n_quad = n;
    quad.n_qfile = slices > 0 ? 1 : 0;
    quad.n_qslice = slices;
    tables(6, rows, 1);
    return run([&] {
      for (int k = 1; k <= n; ++k) readq(k);
    });
  }
  static void field(double x, double y, double z, double& bx, double& by, double& bz, int& iq) {
    bx = by = bz = 0;
    getq(x, y, z, bx, by, bz, iq);
  }
};

// Field regions of each model from its position, length, gap and bore.
TEST_F(Quadrupoles, BoundsPerModel) {
  const double P = 1, L = 0.2, D = 0.1, b = 0.02, m = 1.5 * b;
  const struct {
    const char* type;
    double bounds[8];  // NAN: not written
  } cases[] = {
      {"", {P - L / 2 - m, P - L / 2 + m, NAN, NAN, NAN, NAN, P + L / 2 - m, P + L / 2 + m}},
      {"skew", {P - L / 2 - m, P - L / 2 + m, NAN, NAN, NAN, NAN, P + L / 2 - m, P + L / 2 + m}},
      {"doublet",
       {P - D / 2 - L - m, P - D / 2 - L + m, P - D / 2 - m, P + D / 2 + m, NAN, NAN, P + D / 2 + L - m,
        P + D / 2 + L + m}},
      {"triplet",
       {P - D - 2 * L - m, P - D - 2 * L + m, P - D - L - m, P - L + m, P + L - m, P + D + L + m,
        P + D + 2 * L - m, P + D + 2 * L + m}},
  };
  for (const auto& c : cases) {
    fresh();
    quad.q_type(1) = padded(c.type);
    quad.q_pos(1) = P, quad.q_length(1) = L, quad.q_dist(1) = D, quad.q_bore(1) = b;
    for (int i = 1; i <= 8; ++i) quad.q_bounds(i, 1) = NAN;
    const std::string out = set_up(1);
    ASSERT_FALSE(stopped) << out;
    for (int i = 1; i <= 8; ++i) {
      if (std::isnan(c.bounds[i - 1]))
        EXPECT_TRUE(std::isnan(quad.q_bounds(i, 1))) << c.type << " b" << i;
      else
        EXPECT_NEAR(quad.q_bounds(i, 1), c.bounds[i - 1], 1e-15) << c.type << " b" << i;
    }
  }
}

TEST_F(Quadrupoles, ShortElementIsRenormalised) {
  quad.q_length(1) = 0.1;
  quad.q_pos(1) = 0.5;
  quad.q_grad(1) = 2;
  quad.q_length(2) = 3 * 0.035;  // exactly three bore radii: not short
  quad.q_pos(2) = 2;
  quad.q_grad(2) = 2;
  const std::string out = set_up(2);
  ASSERT_FALSE(stopped) << out;
  EXPECT_TRUE(contains(out, "\n     WARNING: fringe fields of quadrupole no.:    1 overlap\n"
                            "     peak gradient renormalized.\n\n"))
      << out;
  EXPECT_FALSE(contains(out, "quadrupole no.:    2 overlap")) << out;
  EXPECT_EQ(input.n_warn, 1);
  EXPECT_DOUBLE_EQ(quad.q_geff(1), -c_light * 2 * (1 + std::exp(-2 * 0.1 / 0.035)));
  EXPECT_EQ(quad.q_bounds(2, 1), 0.5);
  EXPECT_EQ(quad.q_bounds(7, 1), 0.5);
  EXPECT_DOUBLE_EQ(quad.q_geff(2), -c_light * 2);
  // The factor brings the fringe function beside the centre back to 1.
  double bx, by, bz;
  int iq;
  run([&] { field(0.001, 0, 0.5 + 1e-7, bx, by, bz, iq); });
  EXPECT_EQ(iq, 1);
  EXPECT_NEAR(by, -c_light * 2 * 0.001, 1e-6 * c_light * 2 * 0.001);
}

TEST_F(Quadrupoles, BoreRadiusZeroStops) {
  quad.q_length(1) = 0.2;
  quad.q_bore(1) = 0;
  const std::string out = set_up(1);
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(contains(out, " Error: Bore radius is zero\n Program stops\n")) << out;
}

// Plain quadrupole: zero on the axis, by = x G in the full field, half the
// field at an edge with |Bz| = |x y G| / b, and Bz's sign at the two ends.
TEST_F(Quadrupoles, PlainFieldAndFringe) {
  const double L = 0.3, b = 0.02, G = 1.5;
  quad.q_length(1) = L, quad.q_bore(1) = b, quad.q_grad(1) = G;
  ASSERT_FALSE((set_up(1), stopped));
  const double g = -c_light * G;
  double bx, by, bz;
  int iq;
  field(0, 0, 0.0, bx, by, bz, iq);
  EXPECT_EQ(iq, 1);
  EXPECT_EQ(bx, 0);
  EXPECT_EQ(by, 0);
  EXPECT_EQ(bz, 0);
  field(0.003, 0, 0.05, bx, by, bz, iq);
  EXPECT_EQ(bx, 0);
  EXPECT_DOUBLE_EQ(by, 0.003 * g);
  const double x = 0.002, y = 0.003;
  for (double side : {-1.0, 1.0}) {
    field(x, y, side * L / 2, bx, by, bz, iq);
    EXPECT_DOUBLE_EQ(bx, y * g / 2);
    EXPECT_DOUBLE_EQ(by, x * g / 2);
    EXPECT_DOUBLE_EQ(bz, -side * x * y * g / b);  // rising field at the entrance
  }
  // Beyond the range nothing is touched.
  bx = 7;
  iq = 9;
  getq(x, y, L / 2 + 1.5 * b + 1e-9, bx, by, bz, iq);
  EXPECT_EQ(iq, 0);
  EXPECT_EQ(bx, 7);
}

// The longitudinal fringe field is the one Maxwell's equations ask of the
// transverse field times f(z): curl B = 0, checked by differences, for every
// model.
TEST_F(Quadrupoles, FringeFieldsAreCurlFree) {
  const char* types[] = {"", "skew", "doublet", "triplet"};
  int k = 0;
  for (const char* t : types) {
    ++k;
    quad.q_type(k) = padded(t);
    quad.q_pos(k) = 2.0 * k;
    quad.q_length(k) = 0.2, quad.q_dist(k) = 0.1, quad.q_bore(k) = 0.02, quad.q_grad(k) = 1;
  }
  ASSERT_FALSE((set_up(4), stopped));
  const double h = 1e-6;
  for (k = 1; k <= 4; ++k) {
    for (double dz = -0.6; dz <= 0.6; dz += 0.0125) {
      const double x = 0.003, y = -0.002, z = 2.0 * k + dz;
      double b0[3], bxp[3], byp[3], bzp[3], bxm[3], bym[3], bzm[3];
      int iq;
      field(x, y, z, b0[0], b0[1], b0[2], iq);
      if (iq == 0) continue;
      field(x + h, y, z, bxp[0], bxp[1], bxp[2], iq);
      field(x - h, y, z, bxm[0], bxm[1], bxm[2], iq);
      field(x, y + h, z, byp[0], byp[1], byp[2], iq);
      field(x, y - h, z, bym[0], bym[1], bym[2], iq);
      field(x, y, z + h, bzp[0], bzp[1], bzp[2], iq);
      field(x, y, z - h, bzm[0], bzm[1], bzm[2], iq);
      if (iq == 0) continue;
      const double scale = c_light * 0.003 / 0.02;
      // dBz/dx = dBx/dz and dBz/dy = dBy/dz (away from region boundaries,
      // where the models switch between magnets).
      const double e1 = (bxp[2] - bxm[2]) / (2 * h) - (bzp[0] - bzm[0]) / (2 * h);
      const double e2 = (byp[2] - bym[2]) / (2 * h) - (bzp[1] - bzm[1]) / (2 * h);
      EXPECT_LT(std::fabs(e1) / scale, 1e-3) << types[k - 1] << " z " << dz;
      EXPECT_LT(std::fabs(e2) / scale, 1e-3) << types[k - 1] << " z " << dz;
    }
  }
}

// Multipoles: B1 alone is a uniform By, on the axis too; every term follows
// By + i Bx = G sum (B_n - i A_n)(x + i y)^(n-1), on the negative x axis too.
TEST_F(Quadrupoles, MultipolesFollowTheComplexExpansion) {
  quad.q_length(1) = 1.0;
  quad.q_grad(1) = 1;
  quad.q_mult_b(1, 1) = 0.01;
  quad.q_length(2) = 1.0;
  quad.q_pos(2) = 3;
  quad.q_grad(2) = 1;
  const double A[6] = {0.001, -0.02, 0.3, 1.5, -20, 100}, B[6] = {-0.002, 0.01, -0.5, 2.5, 30, -200};
  for (int n = 1; n <= 6; ++n) quad.q_mult_a(n, 2) = A[n - 1], quad.q_mult_b(n, 2) = B[n - 1];
  ASSERT_FALSE((set_up(2), stopped));
  const double g = -c_light;
  double bx, by, bz;
  int iq;
  for (double x : {0.0, 0.004, -0.003}) {
    field(x, 0, 0.1, bx, by, bz, iq);
    EXPECT_NEAR(by, x * g + 0.01 * g, 1e-12 * c_light) << x;
    EXPECT_NEAR(bx, 0, 1e-12 * c_light) << x;
  }
  for (auto p : {std::complex<double>(0.003, 0.002), std::complex<double>(-0.004, 0),
                 std::complex<double>(0.001, -0.003), std::complex<double>(-0.002, -0.001),
                 std::complex<double>(0, 0.002)}) {
    std::complex<double> sum = 0, pw = 1;
    for (int n = 1; n <= 6; ++n) {
      sum += std::complex<double>(B[n - 1], -A[n - 1]) * pw;
      pw *= p;
    }
    field(p.real(), p.imag(), 3.0, bx, by, bz, iq);
    ASSERT_EQ(iq, 2);
    const std::complex<double> got(by, bx);
    const std::complex<double> want = g * sum + std::complex<double>(p.real(), p.imag()) * g;
    EXPECT_NEAR(got.real(), want.real(), 1e-9 * std::abs(want)) << p;
    EXPECT_NEAR(got.imag(), want.imag(), 1e-9 * std::abs(want)) << p;
  }
}

// A roll of 45 degrees turns a quadrupole into a skew quadrupole of the
// opposite gradient, fringes included; a roll of 90 degrees reverses it.
TEST_F(Quadrupoles, RollTurnsTheField) {
  for (int k = 1; k <= 3; ++k) {
    quad.q_pos(k) = 2.0 * k;
    quad.q_length(k) = 0.2, quad.q_bore(k) = 0.02;
  }
  quad.q_grad(1) = 1, quad.q_zrot(1) = M_PI / 4;
  quad.q_grad(2) = -1, quad.q_type(2) = padded("skew");
  quad.q_grad(3) = 1, quad.q_zrot(3) = M_PI / 2;
  ASSERT_FALSE((set_up(3), stopped));
  for (double dz : {-0.12, -0.1, -0.05, 0.0, 0.09, 0.11}) {
    double b1[3], b2[3], b3[3];
    int iq;
    const double x = 0.002, y = -0.003;
    field(x, y, 2 + dz, b1[0], b1[1], b1[2], iq);
    field(x, y, 4 + dz, b2[0], b2[1], b2[2], iq);
    field(x, y, 6 + dz, b3[0], b3[1], b3[2], iq);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(b1[i], b2[i], 1e-9 * c_light * 0.003) << dz << " " << i;
    const double g = -c_light * (dz > -0.1 + 0.03 && dz < 0.1 - 0.03 ? 1 : 0.0);
    if (g != 0) {
      EXPECT_NEAR(b3[0], -y * g, 1e-9 * c_light * 0.003);
      EXPECT_NEAR(b3[1], -x * g, 1e-9 * c_light * 0.003);
    }
  }
}

// Tilts and their inverse: a quadrupole tilted about x and y, evaluated on
// its own tilted axis, has no field there and the field of the untilted
// quadrupole along its transverse directions.
TEST_F(Quadrupoles, TiltedQuadrupoleFollowsItsAxis) {
  quad.q_length(1) = 0.4, quad.q_grad(1) = 1, quad.q_pos(1) = 1;
  quad.q_xrot(1) = 0.05;
  quad.q_length(2) = 0.4, quad.q_grad(2) = 1, quad.q_pos(2) = 3;
  ASSERT_FALSE((set_up(2), stopped));
  const double t = 0.05;
  for (double s : {-0.1, 0.0, 0.07}) {
    double b[3], b0[3];
    int iq;
    // On the axis: no field.
    field(s * std::sin(t), 0, 1 + s * std::cos(t), b[0], b[1], b[2], iq);
    EXPECT_EQ(iq, 1);
    for (double v : b) EXPECT_NEAR(v, 0, 1e-6);
    // Off the axis by d along the element's x direction (cos t, 0, -sin t).
    const double d = 0.002;
    field(s * std::sin(t) + d * std::cos(t), 0.001, 1 + s * std::cos(t) - d * std::sin(t), b[0], b[1], b[2], iq);
    field(d, 0.001, 3 + s, b0[0], b0[1], b0[2], iq);
    EXPECT_NEAR(b[0], b0[0] * std::cos(t) + b0[2] * std::sin(t), 1e-9 * c_light * d);
    EXPECT_NEAR(b[1], b0[1], 1e-9 * c_light * d);
    EXPECT_NEAR(b[2], -b0[0] * std::sin(t) + b0[2] * std::cos(t), 1e-9 * c_light * d);
  }
}

// Elements 1 and 2 overlap (and touch element 3 at one z): inside both the
// sum, iq = 2.
TEST_F(Quadrupoles, OverlapsAreSummed) {
  quad.q_length(1) = 0.2, quad.q_grad(1) = 1, quad.q_pos(1) = 0, quad.q_bore(1) = 0.01;
  quad.q_length(2) = 0.2, quad.q_grad(2) = 2, quad.q_pos(2) = 0.15, quad.q_bore(2) = 0.01;
  quad.q_length(3) = 0.2, quad.q_grad(3) = 3, quad.q_pos(3) = 0.15 + 0.2 + 0.03, quad.q_bore(3) = 0.01;
  const std::string out = set_up(3);
  ASSERT_FALSE(stopped) << out;
  EXPECT_TRUE(contains(out, "\n          quadrupoles number:   1 and   2 overlap\n\n")) << out;
  EXPECT_TRUE(contains(out, "\n          quadrupoles number:   2 and   3 overlap\n\n")) << out;
  EXPECT_TRUE(q_overlap.q_overlap(1));
  EXPECT_TRUE(q_overlap.q_overlap(2));
  EXPECT_FALSE(q_overlap.q_overlap(3));
  double bx, by, bz;
  int iq;
  const double x = 0.001, z = 0.06;
  field(x, 0, z, bx, by, bz, iq);
  EXPECT_EQ(iq, 2);
  // Element 1's full field plus element 2's entrance fringe.
  const double f2 = 1 / (1 + std::exp(2 * (2 * (0.15 - z) - 0.2) / 0.01));
  EXPECT_NEAR(by, -c_light * x * (1 + 2 * f2), 1e-9 * c_light * x);
}

// The strength is completed at the first call with the pushed particle's
// momentum: "Q_GRAD" gives and prints "Q_K", "Q_K" gives and prints the
// gradient, once.
TEST_F(Quadrupoles, StrengthCompletedOnceFromThePushedParticle) {
  const double brho = 10 * 511003.0 / c_light;  // beta*gamma 10, electron mass [eV]
  quad.q_length(1) = 0.2, quad.q_grad(1) = 1;
  quad.q_length(2) = 0.2, quad.q_k(2) = 2.5, quad.q_pos(2) = 1, quad.q_type(2) = padded("skew");
  ASSERT_FALSE((set_up(2), stopped));
  EXPECT_TRUE(set_q.q_from_grad(1));
  EXPECT_TRUE(set_q.q_from_k(2));
  double bx, by, bz;
  int iq;
  std::string out = run([&] { field(0.001, 0, 0, bx, by, bz, iq); });
  EXPECT_NEAR(quad.q_k(1), 1 / brho, 1e-12);
  EXPECT_TRUE(contains(out, "     focussing strength of quadrupole no.:   1     =    58.67     m^-2\n")) << out;
  out = run([&] { field(0.001, 0, 1, bx, by, bz, iq); });
  EXPECT_TRUE(contains(out, "     gradient of skew quad. no.:   2     =   4.2613E-02 T/m\n")) << out;
  EXPECT_NEAR(quad.q_geff(2), -c_light * 2.5 * brho, 1e-6);
  EXPECT_NEAR(bx, -c_light * 2.5 * brho * 0.001, 1e-6);
  // Later particles of another momentum change nothing and print nothing.
  vector.yvec(6) = 3;
  out = run([&] {
    field(0.001, 0, 0, bx, by, bz, iq);
    field(0.001, 0, 1, bx, by, bz, iq);
  });
  EXPECT_EQ(out, "");
  EXPECT_NEAR(bx, -c_light * 2.5 * brho * 0.001, 1e-6);
}

// Profile files: the magnitude of the file's values normalised to its peak,
// the gradient's sign and size from "Q_GRAD", the unscaled peak, the
// effective length, the derivative column, and "Q_K" focusing as a plain
// quadrupole of the same strength whatever the file's sign.
TEST_F(Quadrupoles, ProfileFiles) {
  auto bell = [](double z) { return 1 / (1 + std::pow(z / 0.05, 4)); };
  write_profile("pos.data", -0.3, 0.3, 601, [&](double z) { return 2 * bell(z); });
  write_profile("neg.data", -0.3, 0.3, 601, [&](double z) { return -2 * bell(z); });
  quad.q_type(1) = padded("pos.data"), quad.q_grad(1) = 1.5;
  quad.q_type(2) = padded("neg.data"), quad.q_grad(2) = 1.5, quad.q_pos(2) = 1;
  quad.q_type(3) = padded("neg.data"), quad.q_noscale(3) = true, quad.q_pos(3) = 2;
  quad.q_type(4) = padded("pos.data"), quad.q_k(4) = 3, quad.q_pos(4) = 3;
  quad.q_type(5) = padded("neg.data"), quad.q_k(5) = 3, quad.q_pos(5) = 4;
  quad.q_length(6) = 0.5, quad.q_k(6) = 3, quad.q_pos(6) = 5, quad.q_bore(6) = 0.01;
  const std::string out = set_up(6, 5, 700);
  ASSERT_FALSE(stopped) << out;
  EXPECT_TRUE(contains(out, "     Reading quadrupole field data from:    pos.data")) << out;
  EXPECT_TRUE(contains(out, "     maximum gradient                      -1.500     T/m\n")) << out;
  EXPECT_TRUE(contains(out, "     maximum gradient                       1.500     T/m\n")) << out;
  EXPECT_TRUE(contains(out, "     maximum gradient at                    3.000     m\n")) << out;
  for (int j = 1; j <= 601; ++j) {
    EXPECT_EQ(quad.q_gfield(j, 2, 1), quad.q_gfield(j, 2, 2));
    EXPECT_EQ(quad.q_gfield(j, 3, 1), quad.q_gfield(j, 3, 2));
  }
  EXPECT_EQ(quad.q_grad(3), -2.0);
  EXPECT_DOUBLE_EQ(quad.q_geff(3), c_light * 2);
  EXPECT_NEAR(quad.q_gfield(301, 2, 3), c_light * 2, 1e-6);
  // The effective length of the bell: integral of 1/(1 + u^4) = pi/sqrt(2) a.
  EXPECT_NEAR(quad.q_length(1), M_PI / std::sqrt(2.0) * 0.05, 2e-4);
  EXPECT_NEAR(quad.q_bounds(1, 2), 0.7, 1e-12);
  EXPECT_NEAR(quad.q_bounds(8, 2), 1.3, 1e-12);
  // The derivative column against the derivative of the bell.
  for (int j = 2; j <= 600; j += 37) {
    const double z = quad.q_gfield(j, 1, 1), h = 1e-7;
    const double want = -c_light * 1.5 * (bell(z + h) - bell(z - h)) / (2 * h);
    EXPECT_NEAR(quad.q_gfield(j, 3, 1), want, 2e-3 * c_light * 1.5 / 0.05) << z;
  }
  // Q_K: both signs of the file give the plain quadrupole's field at the
  // peak, once the strength is completed.
  double b4[3], b5[3], b6[3];
  int iq;
  run([&] {
    field(0.001, 0, 3, b4[0], b4[1], b4[2], iq);
    field(0.001, 0, 4, b5[0], b5[1], b5[2], iq);
    field(0.001, 0, 5, b6[0], b6[1], b6[2], iq);
  });
  EXPECT_NEAR(b4[1], b6[1], 1e-9 * std::fabs(b6[1]));
  EXPECT_NEAR(b5[1], b6[1], 1e-9 * std::fabs(b6[1]));
}

TEST_F(Quadrupoles, ProfileReaderChecks) {
  const struct {
    const char* what;
    const char* text;
    const char* stop;
  } cases[] = {
      {"three points are enough", "0 1\n1 2\n2 1\n", nullptr},
      {"two points stop", "0 1\n1 2\n", "Error: At least 3 data points are needed in a field table"},
      {"all zero stops", "0 0\n1 0\n2 0\n", "Error: the profile of quadrupole 1 is zero at every point of q.data"},
      {"decreasing z stops", "0 1\n1 2\n0.5 1\n", "Error: z decreases in file q.data at line 3"},
      {"a read error names 20 characters", "0 1\n1 x\n", "Error while reading file: q.data              \n"},
  };
  for (const auto& c : cases) {
    fresh();
    write("q.data", c.text);
    quad.q_type(1) = padded("q.data");
    quad.q_grad(1) = 1;
    const std::string out = set_up(1, 1, 5);
    EXPECT_EQ(stopped, c.stop != nullptr) << c.what << "\n" << out;
    if (c.stop) { EXPECT_TRUE(contains(out, c.stop)) << c.what << "\n" << out; }
  }
}

}  // namespace
}  // namespace vorix
