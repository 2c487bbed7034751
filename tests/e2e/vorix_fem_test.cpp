// A finite-element cavity run by the real vorix program: the mode w = r^2 z
// on a mesh over 0.1 m, whose on-axis field rises linearly, at 3000 MHz, from
// the solver's files in text form; beside it a table cavity with the same
// on-axis field.  A reference electron at beta gamma = 20 is phased in each
// for the largest gain: the two gains agree, and both are
// MAXE |integral of (z/L) exp(i omega z/(beta c)) dz over 0..L|.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "../vorix/fem/fem_files.h"
#include "particle_records.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using e2e::c_light;
using e2e::m_e;

constexpr double length = 0.1, maxe = 10, ghz = 3;

std::string deck(const std::string& cavity) {
  return "&NEWRUN\n  Head='finite-element cavity'\n  RUN=1\n  Distribution='ref.ini'\n"
         "  Auto_Phase=T\n  Track_All=F\n  H_max=0.0002\n  Max_step=1000000\n/\n"
         "&OUTPUT\n  ZSTART=0.0, ZSTOP=0.15, Zemit=10, Zphase=1\n  RefS=T, High_res=T\n/\n"
         "&CHARGE\n  LSPCH=F\n/\n"
         "&CAVITY\n  LEFIELD=T\n  " + cavity + ", MAXE(1)=10.0, PHI(1)=0.0, C_POS(1)=0.0\n/\n";
}

// The kinetic energy [MeV] of the last row of the reference table.
double final_energy(const fs::path& file) {
  std::istringstream rows(e2e::read_file(file));
  std::string last, l;
  while (std::getline(rows, l))
    if (!l.empty()) last = l;
  std::istringstream cols(last);
  double z = 0, t = 0, pz = 0;
  cols >> z >> t >> pz;
  EXPECT_NEAR(z, 0.15, 1e-3) << last;
  const double m = m_e * 1e-6;
  return std::sqrt(pz * pz + m * m) - m;
}

TEST(VorixFem, FiniteElementCavityGainsAsItsOnAxisTable) {
  const fs::path dir = e2e::scratch_dir("fem_cavity");
  using namespace vorix::test;
  FemSolverFiles s;
  s.mesh = structured_mesh(0, length, 0.02, 50, 5, 0);
  s.freqs = {ghz * 1000};
  s.enorm = {1};
  s.cubic = [&m = s.mesh](int e, int) {
    return e > 0 ? r2z_cubic(m.tri[e - 1].r, m.tri[e - 1].z) : r2z_cubic(m.cur[-e - 1].r, m.cur[-e - 1].z);
  };
  write_fem_files("1", s, false, dir.string());
  std::ostringstream table;
  table.precision(17);
  for (int n = 0; n <= 200; ++n) table << length * n / 200 << " " << n / 200.0 << "\n";
  e2e::write_file(dir / "ramp.dat", table.str());
  const double pz = 20 * m_e;  // beta gamma = 20
  char line[200];
  std::snprintf(line, sizeof line, "0 0 0 0 0 %.10e 0 -1e-4 1 5\n", pz);
  e2e::write_file(dir / "ref.ini", line);
  e2e::write_file(dir / "fem.in", deck("FILE_EFIELD(1)='FEM.1', MODE(1)=1"));
  e2e::write_file(dir / "tab.in", deck("FILE_EFIELD(1)='ramp.dat', NUE(1)=3.0"));

  const e2e::Result fem = e2e::run(VORIX_BIN, {"fem"}, dir);
  ASSERT_EQ(fem.status, 0) << fem.output;
  EXPECT_NE(fem.output.find("     Mode Frequency                 f =    3.000     GHz\n"), std::string::npos)
      << fem.output;
  const e2e::Result tab = e2e::run(VORIX_BIN, {"tab"}, dir);
  ASSERT_EQ(tab.status, 0) << tab.output;

  const double e0 = (std::sqrt(1 + 20.0 * 20.0) - 1) * m_e * 1e-6;
  const double gain_fem = final_energy(dir / "fem.ref.001") - e0, gain_tab = final_energy(dir / "tab.ref.001") - e0;
  EXPECT_NEAR(gain_fem, gain_tab, 1e-6 * gain_tab);
  // The transit integral at the entry's beta:
  // (1/L) int_0^L z exp(i k z) dz = [exp(i k L)(1 - i k L) - 1]/(L k^2).
  const double beta = 20 / std::sqrt(1 + 20.0 * 20.0), k = 2 * M_PI * ghz / (beta * c_light);  // c in m/ns
  const std::complex<double> i(0, 1), ekl = std::exp(i * k * length);
  const std::complex<double> integral = (ekl * (1.0 - i * k * length) - 1.0) / (length * k * k);
  const double expected = maxe * std::abs(integral);  // MV/m times m: MeV
  EXPECT_NEAR(gain_fem, expected, 1e-3 * expected);
}

}  // namespace
