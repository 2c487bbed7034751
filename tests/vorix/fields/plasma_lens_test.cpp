#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cavity_deck.h"
#include "vorix/core/cavity.h"
#include "vorix/core/contrl.h"
#include "vorix/fields/cavity.h"

namespace vorix::test {
namespace {

constexpr double c_si = 299792458.0;       // m/s
constexpr double mu0 = 4e-7 * M_PI;         // V s/(A m)
constexpr double lens_start = 0.1;          // start of the plasma [m]
constexpr double lens_length = 0.01;        // from the middle of one ramp to the other [m]
constexpr double ramp = 0.001;              // ramp length scale [m]

struct LensField {
  double e[3], b[3];
  int j;
};

class PlasmaLens : public CavityDeck {
 protected:
  // Lens j: a 100 A discharge in a 1 mm capillary, the plasma from z0 over
  // `length`, ramps of 1 mm.
  static void lens(int j, double z0 = lens_start, double length = lens_length) {
    Cavity& c = cavity;
    text_file(j, "PLASMA_LENS");
    c.c_pos(j) = z0;
    c.p_z1(j) = 0;
    c.p_z2(j) = length;
    c.p_r1(j) = c.p_r2(j) = ramp;
    c.p_i0(j) = 100;
    c.p_rc(j) = 0.001;
  }
  static LensField at(double x, double y, double z) {
    LensField f{};
    getem(x, y, z, f.e[0], f.e[1], f.e[2], f.b[0], f.b[1], f.b[2], 0.0, f.j);
    return f;
  }
  // c*B at radius r of a uniform current I in a capillary of radius rc.
  static double cb_uniform(double r, double i0 = 100, double rc = 0.001) {
    return c_si * mu0 * i0 * r / (2 * M_PI * rc * rc);
  }
};

// The current density of 100 A over a 1 mm capillary makes 0.02 T at its
// wall, azimuthal and linear in r, with no electric and no axial field.
TEST_F(PlasmaLens, CurrentGivesTheAzimuthalFieldOfAUniformDischarge) {
  lens(1);
  const std::string out = run();
  ASSERT_FALSE(stopped) << out;
  EXPECT_NEAR(cavity.p_a1(1), 100 / (M_PI * 1e-6), 1e-9 * cavity.p_a1(1));
  EXPECT_EQ(cavity.n_points(1), 6);
  const double zf = lens_start + lens_length / 2;  // in the flat part
  struct Point {
    double x, y;
  } points[] = {{1e-3, 0}, {0, 1e-3}, {-0.5e-3, 0}, {0.3e-3, -0.4e-3}};
  for (const Point& p : points) {
    const LensField f = at(p.x, p.y, zf);
    ASSERT_EQ(f.j, 1);
    const double r = std::hypot(p.x, p.y), cb = cb_uniform(r);
    EXPECT_NEAR(f.b[0], -p.y / r * cb, 1e-9 * cb_uniform(1e-3)) << p.x << " " << p.y;
    EXPECT_NEAR(f.b[1], p.x / r * cb, 1e-9 * cb_uniform(1e-3)) << p.x << " " << p.y;
    EXPECT_EQ(f.b[2], 0);
    for (double e : f.e) EXPECT_EQ(e, 0);
  }
  EXPECT_NEAR(at(1e-3, 0, zf).b[1] / c_si, 0.02, 1e-11);
  // On the axis nothing, in the ramps too.
  for (double z : {lens_start - 2e-3, zf, lens_start + lens_length}) {
    const LensField f = at(0, 0, z);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(f.b[k], 0) << z;
  }
  EXPECT_TRUE(contains(out, "     Plasma current                 I =    100.0     A\n"
                            "     Plasma starts at                     0.1000     m\n"
                            "     Plasma ends at                       0.1100     m\n"))
      << out;
}

// The ramps are halfway up at both ends of the plasma, and the field
// integral over the whole lens is that of the flat field over its length: a
// thin lens of focal length Brho/(g L).
TEST_F(PlasmaLens, RampsAreHalfwayAtThePlasmaEndsAndIntegrateToTheLength) {
  lens(1);
  const std::string out0 = run();
  ASSERT_FALSE(stopped) << out0;
  const double flat = at(1e-3, 0, lens_start + lens_length / 2).b[1];
  EXPECT_NEAR(at(1e-3, 0, lens_start).b[1], flat / 2, 1e-12 * flat);
  EXPECT_NEAR(at(1e-3, 0, lens_start + lens_length).b[1], flat / 2, 1e-12 * flat);

  // Simpson's rule from the first to the last table row.
  const double za = cavity.field_table(1, 1, 1), zb = cavity.field_table(6, 1, 1);
  const int n = 4000;
  const double h = (zb - za) / n;
  double sum = 0;
  for (int k = 0; k <= n; ++k) {
    const double w = (k == 0 || k == n) ? 1 : (k % 2 ? 4 : 2);
    sum += w * at(1e-3, 0, za + k * h).b[1];
  }
  const double integral = sum * h / 3 / c_si;  // T m at r = 1 mm
  EXPECT_NEAR(integral, 0.02 * lens_length, 1e-3 * 0.02 * lens_length);
  // Electrons of beta*gamma = 100: f = Brho/(g L) with g = B(r)/r.
  const double brho = 100 * 510998.95 / c_si;
  const double focal = brho / (integral / 1e-3);
  EXPECT_NEAR(focal, 0.85, 0.01);
}

// Tapers divide the field along the flat part by the product of the
// coefficients' factors; a lens without coefficients in the same deck is
// unchanged by them.
TEST_F(PlasmaLens, TapersOfOneLensLeaveAnUntaperedLensUnchanged) {
  lens(1);
  lens(2, 0.3);
  cavity.p_taper_d(1, 1) = 20;
  cavity.p_taper_d(3, 1) = 5;
  cavity.p_taper_u(2, 1) = 10;
  const std::string out = run();
  ASSERT_FALSE(stopped) << out;
  EXPECT_TRUE(contrl.l_taper_up && contrl.l_taper_down);
  EXPECT_TRUE(contains(out, "     Taper parameter 1st order down g =    20.00     m^-1\n"
                            "     Taper parameter 2nd order down g =    0.000     m^-1\n"
                            "     Taper parameter 3rd order down g =    5.000     m^-1\n"))
      << out;
  EXPECT_TRUE(contains(out, "     Taper parameter 2nd order up   g =    10.00     m^-1\n")) << out;
  const double z3 = lens_start + 1.5 * ramp, z4 = lens_start + lens_length - 1.5 * ramp;
  for (double z : {z3 + 1e-3, lens_start + lens_length / 2, z4 - 1e-3}) {
    const double d = z - z3, u = z4 - z;
    const double divisor = (1 + 20 * d) * std::pow(1 + 5 * d, 3) * std::pow(1 + 10 * u, 2);
    EXPECT_NEAR(at(1e-3, 0, z).b[1], cb_uniform(1e-3) / divisor, 1e-9 * cb_uniform(1e-3)) << z;
    const LensField g = at(1e-3, 0, z + 0.2);
    EXPECT_EQ(g.j, 2);
    EXPECT_NEAR(g.b[1], cb_uniform(1e-3), 1e-9 * cb_uniform(1e-3)) << z;
  }
}

// A lens turned about its axis keeps its field (it is round); a lens turned
// about all three axes gives at a point the field of the unturned lens at
// that point of its own frame, turned back into the beam line.
TEST_F(PlasmaLens, RotatedLensFieldIsTurnedBackIntoTheBeamLine) {
  lens(1);
  const std::string out1 = run();
  ASSERT_FALSE(stopped) << out1;
  const double zf = lens_start + lens_length / 2;
  const LensField plain[2] = {at(0.6e-3, 0.2e-3, zf), at(-0.3e-3, 0.5e-3, zf + 2e-3)};

  fresh();
  lens(1);
  cavity.c_zrot(1) = 0.7;
  const std::string out2 = run();
  ASSERT_FALSE(stopped) << out2;
  const LensField turned[2] = {at(0.6e-3, 0.2e-3, zf), at(-0.3e-3, 0.5e-3, zf + 2e-3)};
  for (int p = 0; p < 2; ++p)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(turned[p].b[k], plain[p].b[k], 1e-9 * cb_uniform(1e-3)) << p << k;

  fresh();
  lens(1);
  cavity.c_xrot(1) = 0.02;
  cavity.c_yrot(1) = -0.03;
  cavity.c_zrot(1) = 0.4;
  const std::string out3 = run();
  ASSERT_FALSE(stopped) << out3;
  const double zc = (cavity.field_table(1, 1, 1) + cavity.field_table(6, 1, 1)) / 2;
  // Points of the lens frame, and where they lie in the beam line.
  const double frame[3][3] = {{0.7e-3, 0.1e-3, zf}, {-0.2e-3, -0.6e-3, zf - 3e-3}, {0.4e-3, 0.4e-3, lens_start}};
  for (const auto& q : frame) {
    double dx = q[0], dy = q[1], dz = q[2] - zc;
    rotate_back(1, dx, dy, dz);
    const LensField f = at(dx, dy, dz + zc);
    ASSERT_EQ(f.j, 1);
    // The unturned lens at the frame point (halfway up its ramp at the
    // plasma start), turned back.
    const double r = std::hypot(q[0], q[1]);
    const double b = cb_uniform(r) * (q[2] == lens_start ? 0.5 : 1.0);
    double bx = -q[1] / r * b, by = q[0] / r * b, bz = 0;
    rotate_back(1, bx, by, bz);
    EXPECT_NEAR(f.b[0], bx, 1e-9 * cb_uniform(1e-3)) << q[2];
    EXPECT_NEAR(f.b[1], by, 1e-9 * cb_uniform(1e-3)) << q[2];
    EXPECT_NEAR(f.b[2], bz, 1e-9 * cb_uniform(1e-3)) << q[2];
    EXPECT_GT(std::fabs(bz), 1e-3 * b) << "the turn shows in the axial component";
  }
}

// Ramps that only touch are a lens; ramps that overlap, a ramp of length 0
// and a current density without a capillary radius are refused.
TEST_F(PlasmaLens, BadGeometryStops) {
  lens(1, 0.1, 3 * ramp);  // row 4 equals row 3
  const std::string out = run();
  EXPECT_FALSE(stopped) << out;
  EXPECT_EQ(cavity.field_table(3, 1, 1), cavity.field_table(4, 1, 1));
  expect_refused({
      {"ramps overlap", [] { lens(1, 0.1, 2.9 * ramp); },
       "  Error: entrance and exit ramp overlap\n  Program stops\n"},
      {"no entrance ramp", [] { lens(1); cavity.p_r1(1) = 0; },
       "          Plasma lens 1: P_R1 =    0.000    , the entrance ramp needs a length\n"},
      {"no exit ramp", [] { lens(1); cavity.p_r2(1) = 0; },
       "          Plasma lens 1: P_R2 =    0.000    , the exit ramp needs a length\n"},
      {"no capillary", [] { lens(1); cavity.p_rc(1) = 0; }, "Plasma lens 1: P_RC =    0.000    "},
  });
}

}  // namespace
}  // namespace vorix::test
