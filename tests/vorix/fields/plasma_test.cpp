#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>

#include "cavity_deck.h"
#include "vorix/core/cavity.h"
#include "vorix/core/plasmacavity.h"
#include "vorix/core/set_t.h"
#include "vorix/core/store.h"
#include "vorix/fields/cavity.h"
#include "vorix/fields/plasma.h"

namespace vorix::test {
namespace {

constexpr double c_light = 0.299792458;  // m/ns
constexpr double pi = M_PI;
constexpr double plasma_start = 0.1;     // [m]
constexpr double plasma_length = 0.01;   // [m]
constexpr double ramp = 0.001;           // [m]

// Plasma frequency [rad/ns] of the density n [1/cm^3], from e, eps0 and m_e.
double omega_p(double n) {
  const double e = 1.602176634e-19, eps0 = 8.8541878128e-12, m = 9.1093837015e-31;
  return std::sqrt(n * 1e6 * e * e / (eps0 * m)) * 1e-9;
}

// Peak of the linear wake behind a Gaussian pulse of rms length sigz whose
// peak a0^2 is a2: sqrt(pi/2) (a0^2/2) kp sigz exp(-kp^2 sigz^2/2) m c omega_p/e.
double linear_wake(double a2, double kp, double sigz) {
  const double mc2 = 510998.95;  // m_e c^2 / e [V]
  return std::sqrt(pi / 2) * (a2 / 2) * kp * sigz * std::exp(-kp * kp * sigz * sigz / 2) * mc2 * kp;
}

struct Wake {
  double e[3], b[3];
  int j;
};

// The number printed after a summary label.
double printed(const std::string& out, const std::string& label) {
  const auto p = out.find(label);
  if (p == std::string::npos) return NAN;
  return std::stod(out.substr(p + label.size(), 40));
}

class PlasmaCavity : public CavityDeck {
 protected:
  // Cavity 1: a plasma of 1e17 cm^-3 over 1 cm with 1 mm ramps, driven by a
  // Gaussian laser of a0 = 1, 10 um long, 50 um wide and focused far apart
  // from its Rayleigh length, so that its width hardly changes.
  static void gaussian(const std::string& name = "PLASMA") {
    Cavity& c = cavity;
    Plasmacavity& p = plasmacavity;
    text_file(1, name);
    c.nue(1) = 1;
    c.c_pos(1) = plasma_start;
    c.p_z1(1) = 0;
    c.p_z2(1) = plasma_length;
    c.p_r1(1) = c.p_r2(1) = ramp;
    p.p_n = 1e17;
    p.e_a0 = 1;
    p.e_sigz = 10e-6;
    p.e_sig = 50e-6;
    p.e_zr = 1e3;
    p.e_z0 = plasma_start;
  }
  // An a0 map over x from -3e-4 (7 points), y from -2e-4 (5 points), both
  // in steps of 1e-4 m, and z in the cavity frame from z0 in steps of dz;
  // a0^2 = 2 + 1000 x + 500 y.
  static void a0_map(const std::string& name = "a0.map", double z0 = -3e-3, double dz = 4e-3, int nz = 5) {
    std::ofstream out(name);
    out.precision(17);
    out << "7 -3e-4 1e-4\n5 -2e-4 1e-4\n" << nz << " " << z0 << " " << dz << "\n";
    for (int iz = 0; iz < nz; ++iz)
      for (int iy = 0; iy < 5; ++iy) {
        for (int ix = 0; ix < 7; ++ix) out << a0sq(-3e-4 + 1e-4 * ix, -2e-4 + 1e-4 * iy) << " ";
        out << "\n";
      }
    cavity.file_a0(1) = name + std::string(150 - name.size(), ' ');
  }
  static double a0sq(double x, double y) { return 2 + 1000 * x + 500 * y; }
  static Wake at(double x, double y, double z, double t, int stage = 1) {
    Wake w{};
    getem(x, y, z, w.e[0], w.e[1], w.e[2], w.b[0], w.b[1], w.b[2], t, w.j, stage);
    return w;
  }
  // The reference particle (column 0) in the work vectors, at run time t.
  static void reference_pushed(double t) {
    Vector& v = vector;
    if (!v.pvec.allocated()) {
      v.pvec.allocate(fortio::Bounds{1, 9}, fortio::Bounds{0, 1});
      v.yvec.allocate(fortio::Bounds{1, 10});
      v.iyvec.allocate(fortio::Bounds{1, 5});
    }
    v.iyvec(1) = 0;
    v.t_run = t;
  }
  static double kp() { return cavity.omega(1) / c_light; }
};

// The plasma frequency and wavelength of 1e17 cm^-3, and the peak wake of a
// pulse of a0 = 1 and 10 um: the linear-wake value, printed in MV/m.
TEST_F(PlasmaCavity, DensityGivesPlasmaFrequencyAndPeakWake) {
  gaussian();
  const std::string out = run();
  ASSERT_FALSE(stopped) << out;
  const double wp = omega_p(1e17);
  EXPECT_NEAR(cavity.omega(1), wp, 1e-4 * wp);
  EXPECT_NEAR(plasmacavity.lam_p, 2 * pi * c_light / wp, 1e-4 * plasmacavity.lam_p);
  const double e0 = linear_wake(1, wp / c_light, 10e-6);
  EXPECT_NEAR(cavity.maxe(1), e0, 1e-3 * e0);
  EXPECT_NEAR(printed(out, "     Max E-field                        "), e0 * 1e-6, 1e-3 * e0 * 1e-6) << out;
  EXPECT_NEAR(printed(out, "     Plasma periode                     "), 2 * pi * c_light / wp, 1e-3 * 1.06e-4);
  EXPECT_NEAR(printed(out, "     Plasma starts at                   "), plasma_start, 1e-12);
  EXPECT_NEAR(printed(out, "     Plasma ends at                     "), plasma_start + plasma_length, 1e-12);
  EXPECT_TRUE(contains(out, "     Plasma density                 n =   1.0000E+17 cm^-3\n")) << out;
}

// "ZETA" > 0 puts the first particle evaluated at the wake phase "PHI"; a
// zero or negative one is its distance behind the laser as given.  Between
// the ramps the wake on the axis is MAXE cos(psi)/W; at the middle of a
// ramp the density is half and the local plasma frequency 1/sqrt(2) of it.
TEST_F(PlasmaCavity, ZetaSetsTheWakePhaseOfTheFirstParticle) {
  struct Case {
    double zeta, phi_deg;
    bool from_phase;
  } cases[] = {{1.0, 30, true}, {2.5, 135, true}, {-1e-4, 30, false}, {0.0, 30, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.zeta);
    fresh();
    gaussian();
    plasmacavity.zeta = k.zeta;
    cavity.phi(1) = k.phi_deg;
    const std::string out = run();
    ASSERT_FALSE(stopped) << out;
    const double phi = k.phi_deg * pi / 180;
    const double zeta = k.from_phase ? c_light * phi / cavity.omega(1) : k.zeta;
    EXPECT_NEAR(plasmacavity.zeta, zeta, 1e-12 * std::fabs(zeta) + 1e-300);
    const double zf = plasma_start + plasma_length / 2, w = 1 + std::pow((zf - plasma_start) / 1e3, 2);
    const Wake f = at(0, 0, zf, 0.3);
    ASSERT_EQ(f.j, 1);
    EXPECT_NEAR(f.e[2], cavity.maxe(1) * std::cos(kp() * zeta) / w, 1e-9 * cavity.maxe(1));
  }
  // In the entrance ramp's middle, with the time origin fixed there.
  fresh();
  gaussian();
  cavity.phi(1) = 40;
  ASSERT_FALSE((run(), stopped));
  const double kp_half = kp() / std::sqrt(2.0);
  const double amp = linear_wake(1, kp_half, 10e-6) / 2 * std::pow(kp() / kp_half, 2);
  const Wake f = at(0, 0, plasma_start, 0.3);
  EXPECT_NEAR(f.e[2], amp * std::cos(kp_half * plasmacavity.zeta), 2e-3 * cavity.maxe(1));
  // Then a point between the ramps at the same time: the full wake, its
  // phase run on from the ramp's middle at kp.
  const double zf = plasma_start + plasma_length / 2, w = 1 + std::pow((zf - plasma_start) / 1e3, 2);
  EXPECT_NEAR(at(0, 0, zf, 0.3).e[2], cavity.maxe(1) * std::cos(kp() * (zf - plasma_start + plasmacavity.zeta)) / w,
              1e-9 * cavity.maxe(1));
}

// Points of equal wake phase move at c without a laser wavelength, and at
// the laser's group velocity g c in the plasma with one; field calls from
// outside the integrator (stage 0) leave the slippage bookkeeping alone.
TEST_F(PlasmaCavity, WakePhaseMovesAtTheLaserGroupVelocity) {
  const double lam = 10e-6;  // a long wavelength, so that g differs clearly from 1
  struct Case {
    double e_lam;
  } cases[] = {{0}, {lam}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.e_lam);
    fresh();
    gaussian();
    plasmacavity.e_lam = k.e_lam;
    cavity.phi(1) = 60;
    const std::string out = run();
    ASSERT_FALSE(stopped) << out;
    const double wl = 2 * pi * c_light / lam, q = cavity.omega(1) / wl;
    const double g = k.e_lam == 0 ? 1.0 : std::sqrt(1 - q * q);
    const double other = k.e_lam == 0 ? std::sqrt(1 - q * q) : 1.0;
    const double t0 = 0.25, dt = 0.02, z0 = plasma_start + 0.002;
    reference_pushed(t0);
    const double e_first = at(0, 0, z0, t0).e[2];
    reference_pushed(t0 + dt);
    // A cathode-field call in the exit ramp, where g differs, in between.
    (void)at(0, 0, plasma_start + plasma_length, t0 + dt, 0);
    EXPECT_NEAR(at(0, 0, z0 + g * c_light * dt, t0 + dt).e[2], e_first, 1e-8 * cavity.maxe(1));
    EXPECT_GT(std::fabs(at(0, 0, z0 + other * c_light * dt, t0 + dt, 2).e[2] - e_first), 0.05 * cavity.maxe(1));
  }
}

// Across a Gaussian laser the wake falls as its intensity and pushes
// outwards or inwards with sin(psi); on the axis there is no transverse
// field and never a magnetic one.
TEST_F(PlasmaCavity, GaussianLaserTransverseWake) {
  gaussian();
  cavity.phi(1) = 60;
  ASSERT_FALSE((run(), stopped));
  const double zf = plasma_start + plasma_length / 2, sig2 = 50e-6 * 50e-6 * (1 + std::pow((zf - plasma_start) / 1e3, 2));
  const Wake axis = at(0, 0, zf, 0.3);
  EXPECT_EQ(axis.e[0], 0);
  EXPECT_EQ(axis.e[1], 0);
  const double psi = kp() * plasmacavity.zeta;
  for (double x : {20e-6, -50e-6}) {
    const Wake f = at(x, 0.5 * x, zf, 0.3);
    const double r2 = 1.25 * x * x;
    EXPECT_NEAR(f.e[2], axis.e[2] * std::exp(-r2 / (2 * sig2)), 1e-9 * cavity.maxe(1));
    EXPECT_NEAR(f.e[0], -x / (sig2 * kp()) * f.e[2] * std::tan(psi), 1e-9 * cavity.maxe(1));
    EXPECT_NEAR(f.e[1], -0.5 * x / (sig2 * kp()) * f.e[2] * std::tan(psi), 1e-9 * cavity.maxe(1));
    for (double b : f.b) EXPECT_EQ(b, 0);
  }
}

// The a0 map is scaled so that its peak on the centre line is E_A0^2 (kept
// as read with "C_NOSCALE", E_A0 then its root); the wake follows a0^2 and
// its transverse gradient; the first half cell and the last count as outside.
TEST_F(PlasmaCavity, A0MapScaledToItsPeakDrivesTheWake) {
  gaussian();
  a0_map();
  plasmacavity.e_a0 = 1.5;
  plasmacavity.zeta = 1e-5;
  const std::string out = run();
  ASSERT_FALSE(stopped) << out;
  ASSERT_TRUE(cavity.l_a0_map(1));
  const Plasmacavity& p = plasmacavity;
  const double scale = 2.25 / 2;
  EXPECT_NEAR(p.a0_map(3, 2, 1, 1), 2.25, 1e-12);
  EXPECT_NEAR(p.a0_map(6, 4, 4, 1), a0sq(3e-4, 2e-4) * scale, 1e-12);
  EXPECT_NEAR(p.pzmin(1), plasma_start - 3e-3, 1e-15);
  const double e0 = linear_wake(2.25, omega_p(1e17) / c_light, 10e-6);
  EXPECT_NEAR(cavity.maxe(1), e0, 1e-3 * e0);

  const double zf = plasma_start + plasma_length / 2, psi = kp() * 1e-5;
  const double x = 1.2e-4, y = -0.7e-4;
  const Wake f = at(x, y, zf, 0.3);
  ASSERT_EQ(f.j, 1);
  const double per_a2 = cavity.maxe(1) / 2.25;  // peak wake per unit a0^2
  EXPECT_NEAR(f.e[2], per_a2 * a0sq(x, y) * scale * std::cos(psi), 1e-9 * cavity.maxe(1));
  EXPECT_NEAR(f.e[0], per_a2 * 1000 * scale / kp() * std::sin(psi), 1e-9 * cavity.maxe(1));
  EXPECT_NEAR(f.e[1], per_a2 * 500 * scale / kp() * std::sin(psi), 1e-9 * cavity.maxe(1));

  // Half cells at both ends of x and y.
  struct Edge {
    double x, y;
    bool inside;
  } edges[] = {{-3e-4 + 0.4e-4, 0, false}, {-3e-4 + 0.6e-4, 0, true}, {2.6e-4, 0, false},
               {2.4e-4, 0, true},          {0, -2e-4 + 0.4e-4, false}, {0, -2e-4 + 0.6e-4, true},
               {0, 1.6e-4, false},         {0, 1.4e-4, true}};
  for (const Edge& e : edges) {
    const Wake w = at(e.x, e.y, zf, 0.3);
    EXPECT_EQ(w.j, e.inside ? 1 : 0) << e.x << " " << e.y;
    EXPECT_EQ(w.e[2] != 0, e.inside) << e.x << " " << e.y;
    if (!e.inside) { EXPECT_TRUE(w.e[0] == 0 && w.e[1] == 0); }
  }

  fresh();
  gaussian();
  a0_map();
  cavity.c_noscale(1) = true;
  ASSERT_FALSE((run(), stopped));
  EXPECT_NEAR(plasmacavity.e_a0, std::sqrt(2.0), 1e-15);
  EXPECT_NEAR(plasmacavity.a0_map(6, 4, 4, 1), a0sq(3e-4, 2e-4), 1e-12);
}

// A density table is normalised to its largest value; of two records of
// equal z the first stays; the local plasma frequency follows the density.
TEST_F(PlasmaCavity, DensityTableNormalisedToItsPeak) {
  gaussian("PLASMA_profile.dat");
  std::ofstream("PLASMA_profile.dat") << "0 1\n0.002 3\n0.002 7\n0.004 4\n0.01 2\n";
  cavity.phi(1) = 20;
  const std::string out = run();
  ASSERT_FALSE(stopped) << out;
  ASSERT_EQ(cavity.n_points(1), 4);
  const double z[] = {0, 0.002, 0.004, 0.01}, n[] = {0.25, 0.75, 1, 0.5};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(col(k + 1, 1), plasma_start + z[k], 1e-15);
    EXPECT_EQ(col(k + 1, 2), n[k]);
  }
  EXPECT_TRUE(contains(out, "     Plasma starts at                     0.1000     m\n"
                            "     Plasma ends at                       0.1100     m\n"))
      << out;
  // At the peak the wake is MAXE cos(PHI); halfway to the last record the
  // density is 3/4 of it.
  const double w = 1 + std::pow(0.004 / 1e3, 2);
  EXPECT_NEAR(at(0, 0, plasma_start + 0.004, 0.3).e[2], cavity.maxe(1) * std::cos(20 * pi / 180) / w,
              1e-9 * cavity.maxe(1));
  fresh();
  gaussian("PLASMA_profile.dat");
  cavity.phi(1) = 20;
  ASSERT_FALSE((run(), stopped));
  const double kl = kp() * std::sqrt(0.75);
  const double amp = linear_wake(1, kl, 10e-6) * 0.75 * std::pow(kp() / kl, 2);
  const double zq = plasma_start + 0.007, wq = 1 + std::pow(0.007 / 1e3, 2);
  EXPECT_NEAR(at(0, 0, zq, 0.3).e[2], amp * std::cos(kl * plasmacavity.zeta) / wq, 2e-3 * cavity.maxe(1));
}

// The probe of an a0 map reports the counts of the header records it finds.
TEST_F(PlasmaCavity, SizeProbeCountsTheHeaderRecords) {
  std::ofstream("two.map") << "7 -3e-4 1e-4\n5, -2e-4, 1e-4\n";
  int nx = -1, ny = -1, nz = -1;
  get_plas_size("two.map", nx, ny, nz);
  EXPECT_EQ(nx, 7);
  EXPECT_EQ(ny, 5);
  EXPECT_EQ(nz, 0);
}

TEST_F(PlasmaCavity, BadPlasmaInputStops) {
  auto map_text = [](const std::string& text) {
    std::ofstream("bad.map") << text;
    cavity.file_a0(1) = "bad.map" + std::string(143, ' ');
  };
  auto density = [](const std::string& text) {
    gaussian("PLASMA_n.dat");
    std::ofstream("PLASMA_n.dat") << text;
  };
  expect_refused({
      {"no density", [] { gaussian(); plasmacavity.p_n = 0; },
       "          Plasma cavity 1: P_N =    0.000    , the plasma density must be above 0\n"
       "          Program stops\n"},
      {"negative density", [] { gaussian(); plasmacavity.p_n = -1e17; }, "Plasma cavity 1: P_N =  -1.0000E+17"},
      {"no laser size", [] { gaussian(); plasmacavity.e_zr = 0; },
       "  Error: neither emittance nor Rayleigh length are defined\n  Program stops\n"},
      {"no laser width", [] { gaussian(); plasmacavity.e_sig = 0; },
       "Plasma cavity 1: E_SIG =    0.000    , the Gaussian laser needs a width"},
      {"laser below the plasma frequency", [] { gaussian(); plasmacavity.e_lam = 1e-3; },
       "Plasma cavity 1: E_LAM =   1.0000E-03, the laser frequency is below the plasma frequency"},
      {"ramps overlap", [] { gaussian(); cavity.p_z2(1) = 2.9 * ramp; },
       "  Error: entrance and exit ramp overlap\n  Program stops\n"},
      {"no exit ramp", [] { gaussian(); cavity.p_r2(1) = 0; },
       "Plasma cavity 1: P_R2 =    0.000    , the exit ramp needs a length"},
      {"map not to scale", [] { gaussian(); a0_map(); plasmacavity.e_a0 = 0; },
       "  Error: E_a0 is zero, file_A0 can not be scaled\n  Program stops\n"},
      {"map dark on its centre line",
       [=] {
         gaussian();
         map_text("3 -1e-4 1e-4\n3 -1e-4 1e-4\n2 -0.003 0.02\n1 1 1\n1 0 1\n1 1 1\n1 1 1\n1 0 1\n1 1 1\n");
       },
       "Plasma cavity 1: largest a0^2 on the centre line of FILE_A0 =    0.000    "},
      {"map ends in its header", [=] { gaussian(); map_text("3 -1e-4 1e-4\n3 -1e-4\n"); },
       "File bad.map, record 2: the file ends inside the header"},
      {"map ends in its values", [=] { gaussian(); map_text("3 -1e-4 1e-4\n3 -1e-4 1e-4\n2 -0.003 0.02\n1 1 1\n1 1\n"); },
       "File bad.map, record 5: the file ends inside the a0 values of 3 points"},
      {"map without points", [=] { gaussian(); map_text("0 -1e-4 1e-4\n3 -1e-4 1e-4\n2 -0.003 0.02\n"); },
       "File bad.map, record 1: the number of grid points is below 1 or above the allocated 1"},
      {"map step 0", [=] { gaussian(); map_text("3 -1e-4 0\n3 -1e-4 1e-4\n2 -0.003 0.02\n"); },
       "File bad.map, record 1: the grid step is not above 0"},
      {"map shorter than the plasma", [] { gaussian(); a0_map("a0.map", -3e-3, 3e-3); },
       "  ERROR: Missmatch of longitudinal range of a0 and plasma density\n  Program stops\n"},
      {"map missing", [] { gaussian(); cavity.file_a0(1) = "none.map" + std::string(142, ' '); },
       "          File none.map"},
      {"map header unreadable", [=] { gaussian(); map_text("seven -1e-4 1e-4\n"); },
       "           Error while reading file: bad.map"},
      {"density of both signs", [=] { density("0 1\n0.005 -0.5\n0.01 1\n"); },
       "File PLASMA_n.dat, record 2: the density at z =   0.1050     m has the opposite sign of the peak"},
      {"density 0 everywhere", [=] { density("0 0\n0.01 0\n"); }, "the density is 0 at every point"},
      {"density of one record", [=] { density("0 1\n"); }, "a density table needs at least 2 records"},
      {"density table missing", [] { gaussian("PLASMA_none.dat"); }, "          File PLASMA_none.dat"},
  });
}

}  // namespace
}  // namespace vorix::test
