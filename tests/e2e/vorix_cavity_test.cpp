// A standing-wave cavity from its on-axis table, run by the real vorix
// program: nine cells of E0 = Emax cos(k z) at 1.3 GHz, auto-phased for a
// reference electron of 20 MeV, which then gains Emax L / 2.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "beam_tables.h"
#include "particle_records.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

using e2e::c_light;
using e2e::cosine_table;
using e2e::m_e;

constexpr double pi = 3.14159265358979;

std::string deck() {
  return "&NEWRUN\n"
         "  Head='nine-cell standing-wave cavity'\n"
         "  RUN=1\n"
         "  Distribution='ref.ini'\n"
         "  Auto_Phase=T\n"
         "  Track_All=F\n"
         "  H_max=0.0005\n"
         "  Max_step=1000000\n"
         "/\n"
         "&OUTPUT\n"
         "  ZSTART=0.0, ZSTOP=1.2, Zemit=10, Zphase=1\n"
         "  RefS=T\n"
         "/\n"
         "&CHARGE\n"
         "  LSPCH=F\n"
         "/\n"
         "&CAVITY\n"
         "  LEFIELD=T\n"
         "  FILE_EFIELD(1)='cos9.dat', NUE(1)=1.3, MAXE(1)=50.0, PHI(1)=0.0, C_POS(1)=0.0\n"
         "/\n";
}

// The gain of cavity 1 at its best phase as the phasing reports it [MeV].
double phased_gain(const std::string& output) {
  const std::string head = "Cavity number   Energy gain [MeV]  at  Phase [deg]\n";
  const auto at = output.find(head);
  EXPECT_NE(at, std::string::npos) << output;
  if (at == std::string::npos) return 0;
  std::istringstream row(output.substr(at + head.size()));
  int cav = 0;
  double gain = 0, phase = 0;
  row >> cav >> gain >> phase;
  EXPECT_EQ(cav, 1);
  return gain;
}

void write_reference(const fs::path& dir, double e_kin) {
  const double e_tot = e_kin + m_e, pz = std::sqrt(e_tot * e_tot - m_e * m_e);
  char line[200];
  std::snprintf(line, sizeof line, "0 0 0 0 0 %.10e 0 -1e-4 1 5\n", pz);
  e2e::write_file(dir / "ref.ini", line);
}

TEST(VorixCavity, CosineCavityGivesTheReferenceEmaxTimesHalfItsLength) {
  const fs::path dir = e2e::scratch_dir("cavity_cosine");
  e2e::write_file(dir / "cav.in", deck());
  e2e::write_file(dir / "cos9.dat", cosine_table(1.3, 9, 900));
  const double e_kin = 20e6;
  write_reference(dir, e_kin);
  const e2e::Result r = e2e::run(VORIX_BIN, {"cav"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;

  const std::string lbl = "     maximum gradient                   ";
  EXPECT_NE(r.output.find(lbl + "   50.00     MV/m\n"), std::string::npos) << r.output;
  // The mean of |cos| is 2/pi: 50 * 2/pi / 1.41421 = 22.51 MV/m.
  EXPECT_NE(r.output.find("     estimated average gradient            22.51     MV/m\n"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("     Cavity Frequency               f =    1.300     GHz\n"), std::string::npos);

  // The gain at the best phase: Emax L / 2 for a particle at nearly c.
  const double k = 2 * pi * 1.3 / c_light, length = 9 * pi / k;
  const double expected = 50 * length / 2;  // 25.94 MeV
  EXPECT_NEAR(phased_gain(r.output), expected, 1e-3 * expected) << r.output;

  // The reference tracked on to ZSTOP at that phase leaves with that gain.
  const std::string ref = e2e::read_file(dir / "cav.ref.001");
  ASSERT_FALSE(ref.empty()) << r.output;
  std::istringstream rows(ref);
  std::string last, l;
  while (std::getline(rows, l))
    if (!l.empty()) last = l;
  std::istringstream cols(last);
  double z = 0, t = 0, pz_out = 0;  // m, ns, MeV/c
  cols >> z >> t >> pz_out;
  EXPECT_NEAR(z, 1.2, 1e-3) << last;
  const double m = m_e * 1e-6, e_out = std::sqrt(pz_out * pz_out + m * m) - m;
  EXPECT_NEAR(e_out - e_kin * 1e-6, expected, 1e-3 * expected) << last;
}

// The same cavity, then a horizontal rectangular dipole 0.3 m wide whose
// edge lines lie 0.5 m apart, given by its bending radius of 2 m: the
// strength follows from the reference's momentum after the cavity, and on the
// mid-plane sin(theta) = (integral of B dz) / (B rho) = 0.5 / 2 whatever the
// fringe profile.
TEST(VorixCavity, DipoleAfterTheCavityBendsTheReferenceByItsRadius) {
  const fs::path dir = e2e::scratch_dir("cavity_dipole");
  std::string d = deck();
  d.replace(d.find("ZSTOP=1.2"), 9, "ZSTOP=2.0");
  d += "&DIPOLE\n  LDIPOLE=T\n  D_Type(1)='horizontal'\n"
       "  D1(1)=(-0.15,1.2), D2(1)=(0.15,1.2), D3(1)=(-0.15,1.7), D4(1)=(0.15,1.7)\n"
       "  D_Gap(1,1)=0.05, D_Gap(2,1)=0.05, D_radius(1)=2.0\n/\n";
  e2e::write_file(dir / "cav.in", d);
  e2e::write_file(dir / "cos9.dat", cosine_table(1.3, 9, 900));
  const double e_kin = 20e6, e_tot = e_kin + m_e, pz = std::sqrt(e_tot * e_tot - m_e * m_e);
  char line[200];
  std::snprintf(line, sizeof line, "0 0 0 0 0 %.10e 0 -1e-4 1 5\n", pz);
  e2e::write_file(dir / "ref.ini", line);
  const e2e::Result r = e2e::run(VORIX_BIN, {"cav"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("     horizontal dipole no.:   1\n"), std::string::npos) << r.output;

  // The reference's rows: z, t, pz [MeV/c], ..., px [eV/c] in column 8.
  std::istringstream rows(e2e::read_file(dir / "cav.ref.001"));
  std::string last, l;
  double p_entry = 0;
  while (std::getline(rows, l)) {
    if (l.empty()) continue;
    last = l;
    std::istringstream c(l);
    double z = 0, t = 0, p = 0;
    c >> z >> t >> p;
    if (z < 1.1) p_entry = p;
  }
  std::istringstream cols(last);
  std::vector<double> v(9);
  for (double& x : v) cols >> x;
  EXPECT_NEAR(v[0], 2.0, 1e-3) << last;
  const double k = 2 * pi * 1.3 / c_light, length = 9 * pi / k;
  const double p_out = std::hypot(v[2], 1e-6 * v[7]);  // MeV/c
  const double e_out = std::sqrt(p_out * p_out + 1e-12 * m_e * m_e) - 1e-6 * m_e;
  EXPECT_NEAR(e_out - e_kin * 1e-6, 50 * length / 2, 1e-3 * 50 * length / 2) << last;
  // Total momentum after the cavity is kept by the magnetic field; the slope
  // is that of a bend by asin(0.25).
  const double slope = v[7] / (1e6 * v[2]);
  EXPECT_NEAR(std::abs(slope), std::tan(std::asin(0.25)), 1e-4) << last;

  // The printed strength is -p m / (c rho) with the momentum after the cavity.
  const std::string lbl = "     field strength of dipole no.:   1     = ";
  const auto at = r.output.find(lbl);
  ASSERT_NE(at, std::string::npos) << r.output;
  const double printed = std::stod(r.output.substr(at + lbl.size(), 12));
  const double expected = -p_entry * 1e6 / (299792458.0 * 2.0);  // p in eV/c times m / (m c rho), m cancels
  EXPECT_NEAR(printed, expected, 1e-4 * std::abs(expected)) << r.output;
}

// Three copies of the cavity, the first filling and the second decaying
// with tau = 2 ns from T_NULL = 1 ns: every ".Fields." row holds the mean z,
// the time and the three amplitudes MAXE * time_factor [MV/m] at that time,
// the filling and decay counted from the start of the bunch.
TEST(VorixCavity, FillingAndDecayingFieldsInTheFieldsTable) {
  const fs::path dir = e2e::scratch_dir("cavity_fill");
  std::string d = deck();
  d.replace(d.find("  Auto_Phase=T\n"), 14, "  Auto_Phase=F\n");
  d.replace(d.find("  Track_All=F\n"), 14, "  Track_All=T\n");
  d.replace(d.find("/\n", d.find("&CAVITY")), 2,
            "  T_DEPENDENCE(1)='FILL', C_TAU(1)=2.0, T_NULL(1)=1.0\n"
            "  FILE_EFIELD(2)='cos9.dat', NUE(2)=1.3, MAXE(2)=40.0, PHI(2)=0.0, C_POS(2)=1.2\n"
            "  T_DEPENDENCE(2)='Decay', C_TAU(2)=2.0, T_NULL(2)=1.0\n"
            "  FILE_EFIELD(3)='cos9.dat', NUE(3)=1.3, MAXE(3)=30.0, PHI(3)=0.0, C_POS(3)=2.4\n/\n");
  e2e::write_file(dir / "cav.in", d);
  e2e::write_file(dir / "cos9.dat", cosine_table(1.3, 9, 900));
  const double e_kin = 20e6, e_tot = e_kin + m_e, pz = std::sqrt(e_tot * e_tot - m_e * m_e);
  const double t0 = -1e-4;
  char line[400];
  std::snprintf(line, sizeof line,
                "0 0 0 0 0 %.10e %g -1e-4 1 5\n1e-4 0 1e-4 0 0 0 0 -1e-4 1 5\n-1e-4 0 -1e-4 0 0 0 0 -1e-4 1 5\n",
                pz, t0);
  e2e::write_file(dir / "ref.ini", line);
  const e2e::Result r = e2e::run(VORIX_BIN, {"cav"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("     gradient at t=t0                      19.67     MV/m\n"), std::string::npos)
      << r.output;  // 50 (1 - exp(-1/2))

  std::istringstream rows(e2e::read_file(dir / "cav.Fields.001"));
  std::string l;
  int n = 0;
  while (std::getline(rows, l)) {
    if (l.empty()) continue;
    ++n;
    std::istringstream c(l);
    std::vector<double> v;
    for (double x; c >> x;) v.push_back(x);
    ASSERT_EQ(v.size(), 5u) << l;
    const double t = v[1], since = 1.0 + t - t0;
    // Printed with five significant digits.
    const double fill = 50 * (1 - std::exp(-since / 2)), decay = 40 * std::exp(-since / 2);
    EXPECT_NEAR(v[2], fill, 5e-5 * fill + 1e-12) << l;
    EXPECT_NEAR(v[3], decay, 5e-5 * decay) << l;
    EXPECT_EQ(v[4], 30.0) << l;
  }
  EXPECT_GT(n, 100) << r.output;
}

// Beam loading: one cell (L = lambda/2) of a 20 MV/m cavity at 1.3 GHz with
// "E_STORED" 1e-4 J m^2/MV^2 holds U0 = 1e-4 * 20^2 J; a 1 nC bunch of 1 GeV
// on crest gains G = Emax L / 2 and takes Q G out of it, so the field ends
// at Emax sqrt(1 - Q G / U0) (the loss while the bunch passes shifts G by a
// fraction of Q G / (4 U0), 1e-4 of the field).  The ".Fields." rows are in
// MV/m: 20 before the bunch arrives, the loaded value after it.
TEST(VorixCavity, BeamLoadedCavityEndsAtTheFieldOfTheEnergyLeft) {
  const fs::path dir = e2e::scratch_dir("cavity_loaded");
  std::string d = deck();
  d.replace(d.find("  Track_All=F\n"), 14, "  Track_All=T\n");
  d.replace(d.find("ZSTOP=1.2"), 9, "ZSTOP=0.2");
  d.replace(d.find("FILE_EFIELD(1)='cos9.dat', NUE(1)=1.3, MAXE(1)=50.0"), 51,
            "FILE_EFIELD(1)='cos1.dat', NUE(1)=1.3, MAXE(1)=20.0, E_STORED(1)=1e-4");
  d.replace(d.find("C_POS(1)=0.0"), 12, "C_POS(1)=0.02");
  e2e::write_file(dir / "cav.in", d);
  e2e::write_file(dir / "cos1.dat", cosine_table(1.3, 1, 200));
  const double e_kin = 1e9, e_tot = e_kin + m_e, pz = std::sqrt(e_tot * e_tot - m_e * m_e);
  char line[400];
  std::snprintf(line, sizeof line,
                "0 0 0 0 0 %.10e 0 -0.5 1 5\n0 0 1e-5 0 0 0 0 -0.25 1 5\n0 0 -1e-5 0 0 0 0 -0.25 1 5\n", pz);
  e2e::write_file(dir / "ref.ini", line);
  const e2e::Result r = e2e::run(VORIX_BIN, {"cav"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;

  const double length = c_light / (2 * 1.3);  // [m]
  const double gain = 20e6 * length / 2;       // [V]
  const double u0 = 1e-4 * 20 * 20;             // [J]
  const double loaded = 20 * std::sqrt(1 - 1e-9 * gain / u0);
  std::istringstream rows(e2e::read_file(dir / "cav.Fields.001"));
  std::vector<std::vector<double>> v;
  for (std::string l; std::getline(rows, l);) {
    std::istringstream c(l);
    std::vector<double> row;
    for (double x; c >> x;) row.push_back(x);
    if (!row.empty()) v.push_back(row);
  }
  ASSERT_GT(v.size(), 10u) << r.output;
  EXPECT_EQ(v.front()[2], 20.0) << r.output;
  EXPECT_NEAR(v.back()[2], loaded, 0.005 * loaded) << r.output;
  EXPECT_LT(v.back()[2], 19.8);
}

// A travelling-wave structure: couplers of one wave length of E cos(k z)
// on either side of 84 cells of 2 pi/3 at 2.99792458 GHz.  On crest a
// particle near c gains MAXE over the 2.8 m of cells and MAXE lambda / 2 in
// each coupler (the mean of cos^2): 20 * (2.8 + 2 * 0.05) = 58 MeV, bar the
// slip of a 20 MeV electron.
TEST(VorixCavity, TravellingWaveStructureGainsMaxeTimesItsLength) {
  const fs::path dir = e2e::scratch_dir("cavity_tws");
  std::string d = deck();
  d.replace(d.find("ZSTOP=1.2"), 9, "ZSTOP=3.2");
  d.replace(d.find("FILE_EFIELD(1)='cos9.dat', NUE(1)=1.3, MAXE(1)=50.0"), 51,
            "FILE_EFIELD(1)='TWS_cos.dat', NUE(1)=2.99792458, MAXE(1)=20.0, C_NUMB(1)=84");
  d.replace(d.find("C_POS(1)=0.0"), 12, "C_POS(1)=0.15");
  e2e::write_file(dir / "cav.in", d);
  std::ostringstream tab;
  tab.precision(15);
  tab << "0.0 0.1 1 3\n";
  for (int n = 0; n <= 300; ++n) {
    const double z = -0.1 + 0.001 * n;
    tab << z << " " << std::cos(20 * pi * z) << "\n";
  }
  e2e::write_file(dir / "TWS_cos.dat", tab.str());
  const double e_kin = 20e6, e_tot = e_kin + m_e, pz = std::sqrt(e_tot * e_tot - m_e * m_e);
  char line[200];
  std::snprintf(line, sizeof line, "0 0 0 0 0 %.10e 0 -1e-4 1 5\n", pz);
  e2e::write_file(dir / "ref.ini", line);
  const e2e::Result r = e2e::run(VORIX_BIN, {"cav"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("     beta = 1 traveling wave structure\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("     TW Section ends at                     3.050     m\n"), std::string::npos)
      << r.output;

  const std::string head = "Cavity number   Energy gain [MeV]  at  Phase [deg]\n";
  const auto at = r.output.find(head);
  ASSERT_NE(at, std::string::npos) << r.output;
  std::istringstream row(r.output.substr(at + head.size()));
  int cav = 0;
  double gain = 0, phase = 0;
  row >> cav >> gain >> phase;
  EXPECT_EQ(cav, 1);
  EXPECT_NEAR(gain, 58, 58 * 3e-3) << r.output;
}

// An element group that holds the cavity with "MOD_EFIELD" 0.5 halves the
// field, so the auto-phased reference gains Emax L / 4.
TEST(VorixCavity, GroupFieldFactorHalvesTheGain) {
  const fs::path dir = e2e::scratch_dir("cavity_group_efield");
  e2e::write_file(dir / "cav.in", deck() + "&MODULES\n  LMODULE=T\n  MODULE(1,1)='CAVITY(1)', MOD_EFIELD(1)=0.5\n/\n");
  e2e::write_file(dir / "cos9.dat", cosine_table(1.3, 9, 900));
  write_reference(dir, 20e6);
  const e2e::Result r = e2e::run(VORIX_BIN, {"cav"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  const double k = 2 * pi * 1.3 / c_light, length = 9 * pi / k, expected = 50 * length / 4;
  EXPECT_NEAR(phased_gain(r.output), expected, 1e-3 * expected) << r.output;
}

}  // namespace

namespace {

// A tapered structure at beta = 1 with a forward wave of amplitude 1 over
// 1 m: the auto-phased 20 MeV reference rides the crest and gains MAXE L.
TEST(VorixCavity, TaperedStructureAtBetaOneGainsMaxeTimesItsLength) {
  const fs::path dir = e2e::scratch_dir("cavity_taper");
  std::string d = deck();
  d.replace(d.find("FILE_EFIELD(1)='cos9.dat', NUE(1)=1.3, MAXE(1)=50.0"), 51,
            "FILE_EFIELD(1)='TAPER_b1.dat', NUE(1)=1.3, MAXE(1)=20.0");
  d.replace(d.find("C_POS(1)=0.0"), 12, "C_POS(1)=0.1");
  e2e::write_file(dir / "cav.in", d);
  std::ostringstream tab;
  for (int n = 0; n <= 10; ++n) tab << 0.1 * n << " 1.0 1.0 0.0\n";
  e2e::write_file(dir / "TAPER_b1.dat", tab.str());
  write_reference(dir, 20e6);
  const e2e::Result r = e2e::run(VORIX_BIN, {"cav"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("     minimum phase velocity                1.000     1/c\n"), std::string::npos) << r.output;
  EXPECT_NEAR(phased_gain(r.output), 20, 20 * 3e-3) << r.output;
}

// A finite-element cavity without its solver output stops at the size
// probe naming the solver file it looks for.
TEST(VorixCavity, FiniteElementCavityWithoutItsSolverFilesStops) {
  const fs::path dir = e2e::scratch_dir("cavity_fem");
  std::string d = deck();
  d.replace(d.find("FILE_EFIELD(1)='cos9.dat'"), 25, "FILE_EFIELD(1)='FEM.3'");
  e2e::write_file(dir / "cav.in", d);
  write_reference(dir, 20e6);
  e2e::Result r = e2e::run(VORIX_BIN, {"cav"}, dir);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("\n          FEMOUT.3\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("File not found\n          Program stops\n"), std::string::npos) << r.output;

  e2e::write_file(dir / "FEMOUT.3", " *** solver output\n");
  r = e2e::run(VORIX_BIN, {"cav"}, dir);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("\n          Error while reading file: FEMOUT.3\n"
                          "          the line holding \"INPUT DATA\" is missing\n"
                          "          Program stops\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("Goodbye."), std::string::npos) << r.output;
}

}  // namespace
