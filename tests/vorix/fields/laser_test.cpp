// The laser table, the laser field maps and the laser fields at a particle.
#include "vorix/fields/laser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../deck/particle_files.h"
#include "vorix/core/alloc_values.h"
#include "vorix/core/constants.h"
#include "vorix/core/laser.h"
#include "vorix/core/laser_map.h"
#include "vorix/core/stop.h"
#include "vorix/deck/alloc.h"

namespace vorix {
namespace {

constexpr double pi = 3.14159265358979;
constexpr double m_e = 511003.0;  // rest energy of the program's electron [eV]

// Laser 1 of the table: 800 nm, waist 20 um, range 0 to 1 m, focus at 0.5 m.
void gaussian(int n, int typ) {
  Laser& l = laser;
  l.l_typ(n) = typ;
  l.l_lam(n) = 800e-9;
  l.l_w0(n) = 20e-6;
  l.l_z1(n) = 0;
  l.l_z2(n) = 1;
  l.l_f(n) = 0.5;
  l.l_delta(n) = 1;
  l.l_alpha(n) = 1;
  l.n_laser = std::max(l.n_laser, n);
}

// Runs readl with standard output captured; returns what it printed, with
// "STOP" at its end when the set-up stopped.
std::string set_up(int n) {
  ::testing::internal::CaptureStdout();
  std::string tail;
  try {
    readl(n);
  } catch (const ProgramStop&) {
    tail = "STOP";
  }
  return ::testing::internal::GetCapturedStdout() + tail;
}

class Lasers : public test::InScratchFolder {
 protected:
  void SetUp() override {
    test::InScratchFolder::SetUp();
    set_constants();
  }
};

// The amplitude quantities from the one the deck gives: 1e10 V/m at 800 nm
// with a 20 um waist is 8.339e7 W and a0 = 2.492e-3 for the linearly
// polarised pulse; the radial pulse of the same power has sqrt(2) times its
// peak field.
TEST_F(Lasers, AmplitudeFromTheQuantityTheDeckGives) {
  const double k = 2 * pi / 800e-9;
  gaussian(1, 2);
  laser.l_epeak(1) = 1e10;
  laser.l_tau(1) = 1e-13;
  EXPECT_EQ(set_up(1).find("STOP"), std::string::npos);
  const Laser& l = laser;
  EXPECT_NEAR(l.pow_set(1), 8.339e7, 1e-4 * 8.339e7);
  EXPECT_NEAR(l.a0_set(1), 2.492e-3, 1e-3 * 2.492e-3);
  EXPECT_NEAR(l.l_zr(1), 1.5708e-3, 1e-4 * 1.5708e-3);
  EXPECT_NEAR(l.l_zr(1), k * 20e-6 * 20e-6 / 2, 1e-9 * l.l_zr(1));
  EXPECT_EQ(l.l_epeak(1), 1e10);  // the deck's value is kept
  EXPECT_NEAR(l.e0_set(1), 2 * l.pow_set(1) * l.l_ksi0(1) / (2 * pi * 299792458.0 / 800e-9), 1e-12 * l.e0_set(1));
  const double pow2 = l.pow_set(1);

  // Each other given quantity gives back the same set.
  for (const char* given : {"E0", "A0", "POW"}) {
    SCOPED_TRACE(given);
    const double e0 = l.e0_set(1), a0 = l.a0_set(1);
    reset_state();
    set_constants();
    gaussian(1, 2);
    laser.l_tau(1) = 1e-13;
    if (std::string(given) == "E0") laser.l_e0(1) = e0;
    if (std::string(given) == "A0") laser.l_a0(1) = a0;
    if (std::string(given) == "POW") laser.l_pow(1) = pow2;
    set_up(1);
    EXPECT_NEAR(laser.epeak_set(1), 1e10, 1e-6 * 1e10);
    EXPECT_NEAR(laser.pow_set(1), pow2, 1e-6 * pow2);
  }

  // The radial pulse at the same power.
  reset_state();
  set_constants();
  gaussian(1, 1);
  laser.l_tau(1) = 1e-13;
  laser.l_pow(1) = pow2;
  set_up(1);
  EXPECT_NEAR(laser.epeak_set(1), 1.4142135381698608 * 1e10, 1e-6 * 1e10);

  // The CW beam: the peak field gives a0, or a0 the peak field.
  reset_state();
  set_constants();
  gaussian(1, 0);
  laser.l_a0(1) = 2.492e-3;
  const std::string out = set_up(1);
  EXPECT_NEAR(laser.epeak_set(1), m_e * 2.492e-3 * k, 1e-9 * laser.epeak_set(1));
  EXPECT_NE(out.find("     CW gaussian laser\n\n     Rayleigh length               ZR =    1.5708E-03 m\n"), std::string::npos)
      << out;
}

TEST_F(Lasers, SetUpStops) {
  struct Case {
    const char* name;
    int typ;
    double e0, pow, tau, delta, lam, w0;
    const char* message;
  };
  const Case cases[] = {
      {"pulse without any amplitude", 2, 0, 0, 1e-13, 1, 800e-9, 20e-6, nullptr},
      {"CW with only a power", 0, 0, 1e6, 0, 1, 800e-9, 20e-6,
       "ERROR: Electic field amplitude or vector potential of the laser must be specified"},
      {"CW with only an energy", 0, 1e-3, 0, 0, 1, 800e-9, 20e-6,
       "ERROR: Electic field amplitude or vector potential of the laser must be specified"},
      {"pulse without length", 1, 1e-3, 0, 0, 1, 800e-9, 20e-6, "Error: No laser pulse length specified"},
      {"polarisation above 1", 2, 1e-3, 0, 1e-13, 1.0000001, 800e-9, 20e-6,
       "ERROR in specification of laser beam polarization"},
      {"polarisation -1", 2, 1e-3, 0, 1e-13, -1, 800e-9, 20e-6, nullptr},
      {"no wavelength", 2, 1e-3, 0, 1e-13, 1, 0, 20e-6, "Error: laser 1 has no wavelength (L_LAM = 0)"},
      {"no beam size", 2, 1e-3, 0, 1e-13, 1, 800e-9, 0, "Error: laser 1 has no beam size (L_SIG0 and L_W0 are 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state();
    set_constants();
    gaussian(1, c.typ);
    Laser& l = laser;
    l.l_e0(1) = c.e0;
    l.l_pow(1) = c.pow;
    l.l_tau(1) = c.tau;
    l.l_delta(1) = c.delta;
    l.l_lam(1) = c.lam;
    l.l_w0(1) = c.w0;
    const std::string out = set_up(1);
    if (c.message == nullptr) {
      EXPECT_EQ(out.find("STOP"), std::string::npos) << out;
      if (c.e0 == 0) {
        EXPECT_EQ(l.epeak_set(1), 0);
        EXPECT_EQ(l.pow_set(1), 0);
        EXPECT_EQ(l.a0_set(1), 0);
      }
    } else {
      EXPECT_NE(out.find(std::string("\n          ") + c.message + "\n          Program stops\n\nSTOP"),
                std::string::npos)
          << out;
    }
  }
}

// A second deck pass that gives another a0 sets the laser up with it: the
// peak field derived in the first pass does not outrank it.
TEST_F(Lasers, SecondPassUsesItsOwnAmplitude) {
  gaussian(1, 0);
  laser.l_a0(1) = 1e-3;
  set_up(1);
  const double first = laser.epeak_set(1);
  laser.l_a0(1) = 2e-3;
  set_up(1);
  EXPECT_NEAR(laser.epeak_set(1), 2 * first, 1e-9 * first);
  EXPECT_EQ(laser.a0_set(1), 2e-3);
}

TEST_F(Lasers, WaistFromEitherSize) {
  gaussian(1, 0);
  laser.l_epeak(1) = 1e9;
  laser.l_w0(1) = 30e-6;
  set_up(1);
  EXPECT_EQ(laser.l_sig0(1), 15e-6);
  reset_state();
  set_constants();
  gaussian(1, 0);
  laser.l_epeak(1) = 1e9;
  laser.l_w0(1) = 0;
  laser.l_sig0(1) = 15e-6;
  set_up(1);
  EXPECT_EQ(laser.l_w0(1), 30e-6);
  EXPECT_NEAR(laser.l_zr(1), 2 * pi / 800e-9 * 30e-6 * 30e-6 / 2, 1e-12);
}

// Field of laser 1 at the point and time given.
struct Field {
  double ex = 7, ey = 7, ez = 7, bx = 7, by = 7, bz = 7;
  int il = -1;
};
Field field(double x, double y, double z, double t) {
  Field f;
  getl(x, y, z, f.ex, f.ey, f.ez, f.bx, f.by, f.bz, t, f.il);
  return f;
}

// The CW beam: at the focus on the axis Ex = E0 delta cos(phi); one Rayleigh
// length on, the amplitude is E0/sqrt(2) and the Gouy phase pi/4.
TEST_F(Lasers, ContinuousBeamOnTheAxis) {
  for (const double delta : {1.0, 0.6, 0.0}) {
    SCOPED_TRACE(delta);
    reset_state();
    set_constants();
    gaussian(1, 0);
    laser.l_epeak(1) = 1e9;
    laser.l_delta(1) = delta;
    laser.l_phi(1) = 0.3;
    set_up(1);
    const Laser& l = laser;
    const double t = 0.0123;  // ns
    const double psi = l.l_omega(1) * (t + l.l_t0(1));
    Field f = field(0, 0, 0.5, t);
    EXPECT_EQ(f.il, 1);
    EXPECT_NEAR(f.ex, 1e9 * delta * std::cos(0.3 + psi), 1e-3);
    EXPECT_NEAR(f.ey, -1e9 * std::sqrt(1 - delta * delta) * std::sin(0.3 + psi), 1e-3);
    EXPECT_EQ(f.ez, 0);
    EXPECT_EQ(f.by, f.ex);
    EXPECT_EQ(f.bx, -f.ey);
    const double zr = l.l_zr(1);
    const double psi_r = l.l_omega(1) * (t + l.l_t0(1)) - l.l_kwave(1) * zr;
    f = field(0, 0, 0.5 + zr, t);
    EXPECT_NEAR(f.ex, 1e9 / std::sqrt(2.0) * delta * std::cos(0.3 + pi / 4 + psi_r), 1e-2);
  }
}

// The pulsed beams at the pulse centre on the axis at the focus.
TEST_F(Lasers, PulsedBeamsAtThePulseCentre) {
  for (const int typ : {1, 2}) {
    SCOPED_TRACE(typ);
    reset_state();
    set_constants();
    gaussian(1, typ);
    laser.l_epeak(1) = 1e10;
    laser.l_tau(1) = 1e-13;
    laser.l_phi(1) = 0.7;
    set_up(1);
    const Laser& l = laser;
    const Field f = field(0, 0, 0.5, -l.l_t0(1));
    ASSERT_EQ(f.il, 1);
    if (typ == 2) {
      EXPECT_NEAR(f.ex, 1e10 * std::cos(0.7), 1e-2);
      EXPECT_NEAR(f.ez, 0, 1e-6);
    } else {
      EXPECT_EQ(f.ex, 0);
      EXPECT_EQ(f.ey, 0);
      EXPECT_NEAR(f.ez, l.epeak_set(1) * l.l_w0(1) / l.l_zr(1) * std::sin(0.7), 1e-6 * 1e10);
    }
  }
}

// The window factors of the CW beam along the lab z: Blackman 0 at the ends
// and 1 in the middle, Tukey (alpha 1) 0 at the ends and 1 in the middle, no
// field outside the window.
TEST_F(Lasers, WindowFactors) {
  struct Case {
    int win;
    double p, factor;
  };
  const Case cases[] = {{1, 0, 0.41999998688697815 - 0.5 + 0.07999999821186066},
                        {1, 0.5, 0.41999998688697815 + 0.5 + 0.07999999821186066},
                        {1, 1, 0.41999998688697815 - 0.5 + 0.07999999821186066},
                        {2, 0, 0},
                        {2, 0.25, 0.5},
                        {2, 0.5, 1},
                        {2, 1, 0},
                        {1, -0.01, 0},
                        {2, 1.01, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.win) + " at " + std::to_string(c.p));
    reset_state();
    set_constants();
    gaussian(1, 0);
    laser.l_epeak(1) = 1e9;
    laser.l_z1(1) = -1;
    laser.l_z2(1) = 2;
    laser.l_w1(1) = 0;
    laser.l_w2(1) = 1;
    laser.l_win(1) = c.win;
    laser.l_talpha(1) = 2;
    laser.l_f(1) = 0.5 + 0;
    set_up(1);
    const Laser& l = laser;
    const double z = c.p;
    // Phase 0 at the point: the factor scales the field's own amplitude.
    const double zeta = z - 0.5;
    const double u = zeta / l.l_zr(1);
    const double t = (l.l_kwave(1) * zeta - std::atan(u)) / l.l_omega(1) - l.l_t0(1);
    const Field f = field(0, 0, z, t);
    const double amp = 1e9 / std::sqrt(1 + u * u);
    EXPECT_NEAR(f.ex, c.factor * amp, 1e-6 * 1e9);
  }
}

// A tilted laser: the range test takes the lab z, so the field ends at the
// same z for every x.
TEST_F(Lasers, TiltedLaserEndsAtTheSameLabZ) {
  gaussian(1, 0);
  laser.l_epeak(1) = 1e9;
  laser.l_w0(1) = 5e-3;
  laser.l_xrot(1) = 0.2;
  set_up(1);
  for (const double x : {-1e-3, 0.0, 2e-3}) {
    EXPECT_EQ(field(x, 0, 1.0, 0).il, 1) << x;
    EXPECT_EQ(field(x, 0, 1.0 + 1e-9, 0).il, 0) << x;
  }
  // The beam axis is turned by 0.2 rad in the x-z plane: the CW field stays
  // transverse to it and keeps the magnitude of the untilted beam's field at
  // the same distance from the axis and the focus.
  const Field f = field(std::tan(0.2) * 0.25, 0, 0.75, 0.01);  // on the tilted axis
  ASSERT_EQ(f.il, 1);
  EXPECT_GT(std::abs(f.ex), 1e3);
  EXPECT_NEAR(f.ex * std::sin(0.2) + f.ez * std::cos(0.2), 0, 1e-9 * std::abs(f.ex));
}

TEST_F(Lasers, OverlappingLasersAdd) {
  gaussian(1, 0);
  gaussian(2, 0);
  laser.l_epeak(1) = 1e9;
  laser.l_epeak(2) = 2e9;
  laser.l_z1(1) = 0, laser.l_z2(1) = 1;
  laser.l_z1(2) = 1, laser.l_z2(2) = 2;  // touching at 1 m
  laser.l_f(2) = 1.5;
  set_up(1);
  int two = 2;
  ::testing::internal::CaptureStdout();
  readl(two);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("     laser beams number:  1 and   2 overlap\n"), std::string::npos) << out;
  EXPECT_TRUE(l_overlap.l_overlap(1));
  EXPECT_FALSE(l_overlap.l_overlap(2));
  // Inside both: the sum, the last laser's number.
  Field both = field(0, 0, 1.0, 0.1);
  EXPECT_EQ(both.il, 2);
  laser.n_laser = 1;
  const Field one = field(0, 0, 1.0, 0.1);
  laser.n_laser = 2;
  laser.l_z1(1) = 5, laser.l_z2(1) = 6;  // laser 1 away: laser 2 alone
  const Field two_alone = field(0, 0, 1.0, 0.1);
  EXPECT_NEAR(both.ex, one.ex + two_alone.ex, 1e-6);
  // Only the first: its field alone.
  laser.l_z1(1) = 0, laser.l_z2(1) = 1;
  const Field first_only = field(0, 0, 0.7, 0.1);
  EXPECT_EQ(first_only.il, 1);
  // Outside every range: no laser, fields untouched.
  const Field none = field(0, 0, 3.0, 0.1);
  EXPECT_EQ(none.il, 0);
  EXPECT_EQ(none.ex, 7);
}

// A small map: 3 x 2 x 3 points, two frequency components; values spread
// over lines and separated by commas.
std::string small_map(double zmin) {
  std::string s = "3, -1e-3, 1e-3\n2 -1e-3\n 2e-3\n3 " + fortio::format("(1P,E14.6)", zmin) + " 0.01\n";
  s += "2 1.0e15\n 2.0e15\n";
  for (int k = 1; k <= 2; ++k)
    for (int iz = 0; iz < 3; ++iz)
      for (int iy = 0; iy < 2; ++iy) {
        for (int ix = 0; ix < 3; ++ix) s += fortio::format("(1P,E12.4)", 1e6 * k + 1e5 * iz + 1e4 * iy + 1e3 * ix);
        s += "\n";
        for (int ix = 0; ix < 3; ++ix) s += fortio::format("(1P,E12.4)", -1e3 * k);
        s += "\n";
      }
  return s;
}

// Sets up map lasers 1..n from files as the deck reader does; returns what
// was printed, with "STOP" at its end when the set-up stopped.
std::string set_up_maps(const std::vector<std::string>& files) {
  Laser& l = laser;
  AllocValues& av = alloc_values;
  ::testing::internal::CaptureStdout();
  std::string tail;
  try {
    for (std::size_t i = 0; i < files.size(); ++i) {
      const int n = static_cast<int>(i) + 1;
      l.l_type(n) = files[i];
      l.l_type(n).resize(150, ' ');
      l.l_typ(n) = 3;
      l.l_map_no(n) = ++l.n_lmap;
      int nx = 0, ny = 0, nz = 0, nk = 0;
      get_map_size(files[i], nx, ny, nz, nk);
      av.n_mafx = std::max(av.n_mafx, nx);
      av.n_mafy = std::max(av.n_mafy, ny);
      av.n_mafz = std::max(av.n_mafz, nz);
      av.n_mafl = std::max(av.n_mafl, nk);
    }
    l.n_laser = static_cast<int>(files.size());
    alloc(1);
    for (int n = 1; n <= l.n_laser; ++n) readl(n);
  } catch (const ProgramStop&) {
    tail = "STOP";
  }
  return ::testing::internal::GetCapturedStdout() + tail;
}

TEST_F(Lasers, MapSetUpShiftsAndLimitsTheRange) {
  test::write_raw("map_a.data", small_map(-0.01));
  laser.l_f(1) = 0.05;
  laser.l_z1(1) = laser.l_z2(1) = 0;
  const std::string out = set_up_maps({"map_a.data"});
  const LaserMap& m = laser_map;
  EXPECT_NE(out.find("     map starts at                     -1.0000E-02 m\n"), std::string::npos) << out;
  EXPECT_NE(out.find("     number of frequency components         2\n\n"), std::string::npos) << out;
  EXPECT_NEAR(m.lzmin(1), 0.04, 1e-15);
  EXPECT_EQ(m.l_nx(1), 2);
  EXPECT_EQ(m.l_ny(1), 1);
  EXPECT_EQ(m.l_nz(1), 2);
  EXPECT_NEAR(laser.l_z1(1), 0.04, 1e-15);
  EXPECT_NEAR(laser.l_z2(1), 0.06, 1e-15);
  EXPECT_NEAR(m.om_map(2, 1), 2.0e6, 1e-6);
  EXPECT_NEAR(m.k_map(1, 1), 1.0e15 / 299792458.0, 1e-3);
  EXPECT_EQ(m.las_fldr(2, 1, 2, 2, 1), 2e6 + 2e5 + 1e4 + 2e3);
  EXPECT_EQ(m.las_fldi(0, 0, 1, 1, 1), -1e3);
}

TEST_F(Lasers, DeckRangeIsCutToTheMap) {
  test::write_raw("map_a.data", small_map(0.1));
  laser.l_f(1) = 0;
  laser.l_z1(1) = -1;
  laser.l_z2(1) = 5;
  set_up_maps({"map_a.data"});
  EXPECT_NEAR(laser.l_z1(1), 0.1, 1e-15);
  EXPECT_NEAR(laser.l_z2(1), 0.12, 1e-15);
  reset_state();
  set_constants();
  laser.l_z1(1) = 0.105;
  laser.l_z2(1) = 0.11;
  set_up_maps({"map_a.data"});
  EXPECT_EQ(laser.l_z1(1), 0.105);
  EXPECT_EQ(laser.l_z2(1), 0.11);
}

TEST_F(Lasers, TwoMapsKeepTheirOwnFrequencies) {
  test::write_raw("map_a.data", small_map(0.0));
  std::string b = small_map(0.0);
  b.replace(b.find("2 1.0e15\n 2.0e15"), 16, "2 3.0e15\n 4.0e15");
  test::write_raw("map_b.data", b);
  set_up_maps({"map_a.data", "map_b.data"});
  EXPECT_NEAR(laser_map.om_map(1, 1), 1.0e6, 1e-6);
  EXPECT_NEAR(laser_map.om_map(2, 1), 2.0e6, 1e-6);
  EXPECT_NEAR(laser_map.om_map(1, 2), 3.0e6, 1e-6);
  EXPECT_NEAR(laser_map.k_map(2, 1), 2.0e15 / 299792458.0, 1e-3);
}

// The map field: trilinear in the grid, summed over the components with
// their phases; a point on the last plane of an axis is off the map.
TEST_F(Lasers, MapFieldInterpolatesAndEndsBeforeTheLastPlane) {
  test::write_raw("map_a.data", small_map(0.0));
  laser.l_f(1) = 0;
  laser.l_z2(1) = 1;
  set_up_maps({"map_a.data"});
  const LaserMap& m = laser_map;
  // Grid point (1, 0, 1) at x = 0, y = -1 mm, z = 10 mm.
  const double t = 0.0002;
  const Field f = field(0, -1e-3, 0.01, t);
  ASSERT_EQ(f.il, 1);
  double s = 0;
  for (int k = 1; k <= 2; ++k) {
    const double phi = m.om_map(k, 1) * (t + laser.l_t0(1)) - m.k_map(k, 1) * 0.01;
    s += (1e6 * k + 1e5 + 1e3) * std::cos(phi) - 1e3 * k * std::sin(phi);
  }
  EXPECT_NEAR(f.ex, s, 1e-6 * 1e6);
  EXPECT_EQ(f.by, f.ex);
  EXPECT_EQ(f.ez, 0);
  // Half way between two x points the mean.
  const Field h = field(0.5e-3, -1e-3, 0.01, t);
  const Field n = field(1e-3 - 1e-12, -1e-3, 0.01, t);
  EXPECT_NEAR(h.ex, 0.5 * (f.ex + n.ex), 1e-3 * 1e6);
  // The last x plane (x = 1 mm) and the last z plane are off the map.
  EXPECT_EQ(field(1e-3, -1e-3, 0.01, t).il, 0);
  EXPECT_EQ(field(0, -1e-3, 0.02, t).il, 0);
  EXPECT_EQ(field(0, -1e-3, 0.02, t).ex, 0);
}

TEST_F(Lasers, BadMapFilesStopNamingTheFile) {
  const std::string good = small_map(0.0);
  struct Case {
    const char* name;
    std::string text;
    const char* fragment;
  };
  const Case cases[] = {
      {"ends in the real parts", good.substr(0, good.size() - 60), "(the file ends in the "},
      {"ends in the header", "3, -1e-3, 1e-3\n2 -1e-3\n", "(the file ends in the y grid line)"},
      {"ends in the frequencies", "3 0 1e-3\n2 0 1e-3\n3 0 1e-3\n4 1e15 2e15\n", "(the file ends in the frequencies)"},
      {"no points", "0 0 1e-3\n2 0 1e-3\n3 0 1e-3\n1 1e15\n", "(no grid point along x)"},
      {"zero step", "3 0 1e-3\n2 0 0\n3 0 1e-3\n1 1e15\n", "(grid step 0 along y)"},
      {"not a number", "3 0 1e-3\n2 0 1e-3\nthree 0 1e-3\n1 1e15\n", "Error while reading file: bad.data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state();
    set_constants();
    test::write_raw("bad.data", c.text);
    const std::string out = set_up_maps({"bad.data"});
    EXPECT_NE(out.find(c.fragment), std::string::npos) << out;
    EXPECT_NE(out.find("bad.data"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 4), "STOP") << out;
  }
  // A file that is not there.
  reset_state();
  ::testing::internal::CaptureStdout();
  int nx = 0, ny = 0, nz = 0, nk = 0;
  EXPECT_THROW(get_map_size("missing.data", nx, ny, nz, nk), ProgramStop);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\n          File missing.data not found\n          Program stops\n\n");
}

}  // namespace
}  // namespace vorix
