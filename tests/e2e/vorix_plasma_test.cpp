// Plasma lenses and plasma cavities run by the real vorix program: a lens
// focuses electrons of beta*gamma = 100 as a thin lens of its field
// integral, a flat plasma accelerates an electron of beta*gamma = 1000 by
// the linear-wake peak over its length, and a plasma with built-in ramps
// driven through an a0 map runs through.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "particle_records.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

using e2e::c_light;
using e2e::m_e;

constexpr double pi = 3.14159265358979;

std::string newrun(const std::string& head, double zstop) {
  std::ostringstream d;
  d << "&NEWRUN\n  Head='" << head << "'\n  RUN=1\n  Distribution='bunch.ini'\n  Auto_Phase=F\n"
    << "  H_max=0.00002\n  Max_step=1000000\n/\n"
    << "&OUTPUT\n  ZSTART=0.0, ZSTOP=" << zstop << ", Zemit=10, Zphase=1\n  PhaseS=T, Binary=T\n/\n"
    << "&CHARGE\n  LSPCH=F\n/\n";
  return d.str();
}

// The reference on the axis with momentum p [eV/c] and electrons at the
// transverse offsets xy, parallel to it.
void write_bunch(const fs::path& dir, double p, const std::vector<std::pair<double, double>>& xy) {
  std::string text;
  char line[200];
  std::snprintf(line, sizeof line, "0 0 0 0 0 %.12e 0 -1e-4 1 5\n", p);
  text += line;
  for (const auto& [x, y] : xy) {
    std::snprintf(line, sizeof line, "%.6e %.6e 0 0 0 0 0 -1e-4 1 5\n", x, y);
    text += line;
  }
  e2e::write_file(dir / "bunch.ini", text);
}

// Plasma frequency [rad/ns] of n [1/cm^3] and the linear-wake peak [V/m]
// behind a pulse of peak a0^2 = a2 and rms length sigz.
double omega_p(double n) {
  const double e = 1.602176634e-19, eps0 = 8.8541878128e-12, m = 9.1093837015e-31;
  return std::sqrt(n * 1e6 * e * e / (eps0 * m)) * 1e-9;
}
double linear_wake(double a2, double kp, double sigz) {
  return std::sqrt(pi / 2) * (a2 / 2) * kp * sigz * std::exp(-kp * kp * sigz * sigz / 2) * 510998.95 * kp;
}

// The total energy [eV] of a snapshot record, given the reference's pz.
double energy(const e2e::Particle& p, double pz_ref, bool reference) {
  const double pz = reference ? p.pz : pz_ref + p.pz;
  return std::sqrt(p.px * p.px + p.py * p.py + pz * pz + m_e * m_e);
}

// Runs the deck `base`.in in dir and returns the records of its snapshot
// `snapshot`, after checking that the run ended normally, printed the
// summary line `line` and did not quit early; no records when it failed.
std::vector<e2e::Particle> run_deck(const fs::path& dir, const std::string& base, const std::string& deck,
                                    const std::string& line, const std::string& snapshot) {
  e2e::write_file(dir / (base + ".in"), deck);
  const e2e::Result r = e2e::run(VORIX_BIN, {base}, dir);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find(line), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("QUITTING"), std::string::npos) << r.output;
  EXPECT_TRUE(fs::exists(dir / snapshot)) << r.output;
  if (r.status != 0 || !fs::exists(dir / snapshot)) return {};
  return e2e::read_records(dir / snapshot);
}

// A 1 cm discharge of -100 A in a 1 mm capillary, 1 mm ramps: 20 T/m over
// the plasma, a thin lens for 51 MeV/c electrons.  Each electron leaves with
// the slope of the Lorentz force integrated over the field, e int(By dz)/p.
TEST(VorixPlasma, LensFocusesAsAThinLensOfItsFieldIntegral) {
  const fs::path dir = e2e::scratch_dir("plasma_lens");
  const double p = 100 * m_e;
  const std::vector<std::pair<double, double>> xy = {{1e-3, 0}, {0, -0.5e-3}, {-0.3e-3, 0.4e-3}, {0.2e-3, 0.2e-3}};
  write_bunch(dir, p, xy);
  const std::vector<e2e::Particle> s =
      run_deck(dir, "lens",
               newrun("plasma lens", 0.3) +
                   "&CAVITY\n  LEFIELD=T\n"
                   "  FILE_EFIELD(1)='PLASMA_LENS', C_POS(1)=0.1, P_Z1(1)=0.0, P_Z2(1)=0.01,\n"
                   "  P_R1(1)=0.001, P_R2(1)=0.001, P_I0(1)=-100.0, P_RC(1)=0.001\n/\n",
               "     Plasma current                 I =   -100.0     A\n", "lens.0030.001");
  ASSERT_EQ(s.size(), xy.size() + 1);
  const double brho = p / 299792458.0;                    // T m
  const double g = 4e-7 * pi * -100 / (2 * pi * 1e-6);     // dBy/dx = -dBx/dy [T/m]
  const double focal = brho / (std::fabs(g) * 0.01);
  EXPECT_NEAR(focal, 0.85, 0.01);
  for (size_t k = 1; k < s.size(); ++k) {
    const double x0 = xy[k - 1].first, y0 = xy[k - 1].second;
    const double pz = s[0].pz + s[k].pz;
    // Electrons: dpx/dz = e By, dpy/dz = -e Bx with By = g x, Bx = -g y.
    const double slope_x = g * x0 * 0.01 / brho, slope_y = g * y0 * 0.01 / brho;
    EXPECT_NEAR(s[k].px / pz, slope_x, 5e-3 * std::fabs(slope_x) + 1e-9) << k;
    EXPECT_NEAR(s[k].py / pz, slope_y, 5e-3 * std::fabs(slope_y) + 1e-9) << k;
    EXPECT_LT(s[k].x * x0 + s[k].y * y0, x0 * x0 + y0 * y0) << "focused towards the axis " << k;
  }
}

// A flat density table of 1 mm at 1e17 cm^-3 and a Gaussian laser of
// a0 = 1 and 10 um: at the wake phase of 180 degrees the electrons, close
// to c, ride the peak field and gain its product with the length.
TEST(VorixPlasma, FlatPlasmaAcceleratesByThePeakWakeOverItsLength) {
  const fs::path dir = e2e::scratch_dir("plasma_flat");
  const double p = 1000 * m_e;
  write_bunch(dir, p, {{0, 0}, {2e-6, 0}, {0, 2e-6}, {-2e-6, 0}, {0, -2e-6}});
  e2e::write_file(dir / "PLASMA_flat.dat", "0.0 1.0\n0.001 1.0\n");
  const std::vector<e2e::Particle> s =
      run_deck(dir, "wake",
               newrun("flat plasma", 0.1) +
                   "&CAVITY\n  LEFIELD=T\n"
                   "  FILE_EFIELD(1)='PLASMA_flat.dat', C_POS(1)=0.05, PHI(1)=180.0, NUE(1)=1.0,\n"
                   "  P_N=1e17, E_A0=1.0, E_SIGZ=1e-5, E_SIG=5e-5, E_ZR=1000.0, E_Z0=0.05\n/\n",
               "     nominal phase                         180.0     deg\n", "wake.0010.001");
  ASSERT_EQ(s.size(), 6u);
  const double e_start = std::sqrt(p * p + m_e * m_e);
  const double gain = linear_wake(1, omega_p(1e17) / c_light, 1e-5) * 0.001;
  for (size_t k = 0; k < s.size(); ++k)
    EXPECT_NEAR(energy(s[k], s[0].pz, k == 0) - e_start, gain, 2e-3 * gain) << k;
}

// Built-in ramps and an a0 map of a0^2 = 1 on its centre line, scaled to
// E_A0 = 2 and placed by ZETA half a plasma wavelength behind the laser:
// the bunch runs through and gains energy, at most the peak field over the
// plasma with its ramps.
TEST(VorixPlasma, RampedPlasmaWithAnA0MapRunsThrough) {
  const fs::path dir = e2e::scratch_dir("plasma_a0_map");
  const double p = 1000 * m_e;
  write_bunch(dir, p, {{1e-5, 0}, {0, -1e-5}, {-1e-5, 0}, {0, 1e-5}, {0, 0}});
  std::ostringstream map;
  map << "5 -2e-4 1e-4\n5 -2e-4 1e-4\n4 -0.005 0.006\n";
  for (int iz = 0; iz < 4; ++iz)
    for (int iy = 0; iy < 5; ++iy) {
      for (int ix = 0; ix < 5; ++ix) {
        const double x = -2e-4 + 1e-4 * ix, y = -2e-4 + 1e-4 * iy;
        map << std::exp(-(x * x + y * y) / (2 * 1e-8)) << " ";
      }
      map << "\n";
    }
  e2e::write_file(dir / "a0.map", map.str());
  const double zeta = -pi * c_light / omega_p(1e17);
  std::ostringstream deck;
  deck.precision(12);
  deck << newrun("ramped plasma", 0.1) << "&CAVITY\n  LEFIELD=T\n"
       << "  FILE_EFIELD(1)='PLASMA', FILE_A0(1)='a0.map', C_POS(1)=0.05, NUE(1)=1.0,\n"
       << "  P_Z1(1)=0.0, P_Z2(1)=0.008, P_R1(1)=0.001, P_R2(1)=0.001,\n"
       << "  P_N=1e17, E_A0=2.0, E_SIGZ=1e-5, ZETA=" << zeta << "\n/\n";
  const std::vector<e2e::Particle> s =
      run_deck(dir, "ramp", deck.str(), "     Plasma starts at                     5.0000E-02 m\n", "ramp.0010.001");
  const double e0 = linear_wake(4, omega_p(1e17) / c_light, 1e-5);
  ASSERT_EQ(s.size(), 6u);
  const double e_start = std::sqrt(p * p + m_e * m_e);
  const double gain = energy(s[0], s[0].pz, true) - e_start;
  // Over the flat part alone the peak field gives e0 times its length.
  EXPECT_GT(gain, e0 * (0.008 - 0.003));
  EXPECT_LT(gain, e0 * (0.008 + 0.005));
}

}  // namespace
