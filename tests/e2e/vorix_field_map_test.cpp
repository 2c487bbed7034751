// 3D field maps run by the real vorix program: a static uniform Ez held in
// a 3D RF map of six component files over two periods, a field pointer to it
// at another position with half its "MAXE", and an equidistant map; the
// on-axis reference electron gains e |Ez| L in each.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "particle_records.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

using e2e::m_e;

// A component file of a 2 x 2 x 3 grid with the value v at every node.
std::string component(double v) {
  std::ostringstream out;
  out << "2 -0.01 0.01\n2 -0.01 0.01\n3 0 0.05 0.1\n";
  for (int row = 0; row < 6; ++row) out << v << " " << v << "\n";
  return out.str();
}

// An equidistant map of 0.1 m with E sine part Ez = 1 at every node.
std::string equidistant() {
  std::ostringstream out;
  out << "-0.01 0.01 1\n-0.01 0.01 1\n0 0.1 2\n1 0 0\n0 0 0\n";
  for (int n = 0; n < 12; ++n) out << "0 0 1\n";
  return out.str();
}

std::string deck() {
  return "&NEWRUN\n"
         "  Head='3D field maps'\n"
         "  RUN=1\n"
         "  Distribution='ref.ini'\n"
         "  Auto_Phase=F\n"
         "  Track_All=F\n"
         "  H_max=0.0005\n"
         "  Max_step=1000000\n"
         "/\n"
         "&OUTPUT\n"
         "  ZSTART=0.0, ZSTOP=1.3, Zemit=10, Zphase=1\n"
         "  RefS=T\n"
         "/\n"
         "&CHARGE\n"
         "  LSPCH=F\n"
         "/\n"
         "&CAVITY\n"
         "  LEFIELD=T\n"
         "  FILE_EFIELD(1)='3D_uniform', NUE(1)=0.0, MAXE(1)=-10.0, C_POS(1)=0.1, C_NUMB(1)=2\n"
         "  FILE_EFIELD(2)='3D_POINT@(1)', NUE(2)=0.0, MAXE(2)=-5.0, C_POS(2)=0.5\n"
         "  FILE_EFIELD(3)='E3D_uniform', NUE(3)=0.0, MAXE(3)=-14.142135623730951, C_POS(3)=1.0\n"
         "/\n";
}

TEST(VorixFieldMap, ReferenceGainsTheFieldTimesTheLengthOfEachMap) {
  const fs::path dir = e2e::scratch_dir("field_map_static");
  e2e::write_file(dir / "maps.in", deck());
  for (const char* e : {".ex", ".ey", ".bx", ".by", ".bz"}) e2e::write_file(dir / (std::string("3D_uniform") + e), component(0));
  e2e::write_file(dir / "3D_uniform.ez", component(1));
  e2e::write_file(dir / "E3D_uniform", equidistant());
  const double e_kin = 5e6, e_tot = e_kin + m_e, pz = std::sqrt(e_tot * e_tot - m_e * m_e);
  char line[200];
  std::snprintf(line, sizeof line, "0 0 0 0 0 %.10e 0 -1e-4 1 5\n", pz);
  e2e::write_file(dir / "ref.ini", line);
  const e2e::Result r = e2e::run(VORIX_BIN, {"maps"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("     Field pointer to cavity no.            1\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("     Number of periods                      2\n"), std::string::npos) << r.output;

  // Rows of the reference: z [m], t [ns], pz [MeV/c]; the kinetic energy at
  // z after each map: 10 MV/m over 0.2 m, 5 MV/m over 0.2 m, 10 MV/m over 0.1 m.
  std::istringstream rows(e2e::read_file(dir / "maps.ref.001"));
  const double m = m_e * 1e-6;
  struct Mark {
    double z, gain;  // MeV
  } marks[] = {{0.4, 2.0}, {0.9, 3.0}, {1.25, 4.0}};
  int next = 0;
  std::string l;
  while (std::getline(rows, l) && next < 3) {
    std::istringstream c(l);
    double z = 0, t = 0, p = 0;
    if (!(c >> z >> t >> p)) continue;
    if (z < marks[next].z) continue;
    const double gain = std::sqrt(p * p + m * m) - m - e_kin * 1e-6;
    // A step that straddles a field edge misses up to |Ez| c H_max = 1.5 keV.
    EXPECT_NEAR(gain, marks[next].gain, 1.5e-3 * (next + 1)) << l;
    ++next;
  }
  EXPECT_EQ(next, 3) << r.output;
}

}  // namespace
