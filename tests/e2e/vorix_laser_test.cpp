// Whole runs through laser fields: a CW Gaussian laser and a small field
// map act on a drifting bunch, and the run writes its tables.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fortio/unformatted.h"
#include "particle_records.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

// Twelve electrons of 1 MeV/c spread over 0.2 mm.
void write_bunch(const fs::path& p) {
  fortio::UnformattedWriter w;
  ASSERT_TRUE(w.open(p.string()));
  for (int i = 0; i < 12; ++i) {
    const double a = 0.9 * i + 0.3, b = 1.7 * i + 0.1;
    // Particle 0 is the reference, on the axis with the full 1 MeV/c. The others hold 0 in that
    // column because their momentum is given relative to it. The angles a and b scatter them the
    // same way in every run.
    const double x = i == 0 ? 0 : 2e-4 * std::cos(a), y = i == 0 ? 0 : 2e-4 * std::sin(b);
    w.write(x, y, i == 0 ? 0.0 : 1e-5 * std::sin(a + b), 0.0, 0.0, i == 0 ? 1e6 : 0.0, 0.0, -1e-4, 1, 5);
  }
}

// The x emittance column of the last ".Xemit." row.
double last_eps_x(const fs::path& table) {
  std::istringstream in(e2e::read_file(table));
  std::string line, last;
  while (std::getline(in, line)) last = line;
  // The emittance fills characters 61 to 72. A shorter last row, or an empty table, gives -1,
  // which the callers' checks reject.
  return last.size() >= 72 ? std::stod(last.substr(60, 12)) : -1;
}

// The text in laser must be a whole group of its own; an empty string leaves a plain drift.
std::string deck(const std::string& laser) {
  return "&NEWRUN\n  Head='laser'\n  RUN=1\n  Distribution='bunch.ini'\n  Auto_Phase=F\n  H_max=0.0005\n/\n"
         "&OUTPUT\n  ZSTART=0.0, ZSTOP=0.2, Zemit=4\n  EmitS=T\n/\n"
         "&CHARGE\n  LSPCH=F\n/\n" +
         laser;
}

TEST(VorixLaser, ContinuousLaserActsOnTheBunchAndTheRunWritesItsTables) {
  const fs::path dir = e2e::scratch_dir("laser_cw");
  write_bunch(dir / "bunch.ini");
  // The drift without a laser is the yardstick. Both decks read the same bunch, and their names
  // keep the two runs' tables apart.
  e2e::write_file(dir / "free.in", deck(""));
  e2e::Result r = e2e::run(VORIX_BIN, {"free"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  e2e::write_file(dir / "cw.in", deck("&LASER\n  LLASER=T\n  L_TYPE(1)='CW', L_Z1(1)=0.0, L_Z2(1)=0.2, L_F(1)=0.1\n"
                                      "  L_LAM(1)=1e-3, L_W0(1)=5e-4, L_EPEAK(1)=2e7\n/\n"));
  r = e2e::run(VORIX_BIN, {"cw"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("     CW gaussian laser\n"), std::string::npos) << r.output;
  const double free = last_eps_x(dir / "free.Xemit.001"), lit = last_eps_x(dir / "cw.Xemit.001");
  ASSERT_GE(free, 0);
  ASSERT_GE(lit, 0);
  // The change may have either sign. A free emittance of 2 asks for more than 0.002; the floor
  // keeps the bound at 1e-9 when the free value is 0.
  EXPECT_GT(std::abs(lit - free), 1e-3 * std::max(free, 1e-6));
}

TEST(VorixLaser, MapLaserRunsToItsTables) {
  const fs::path dir = e2e::scratch_dir("laser_map");
  write_bunch(dir / "bunch.ini");
  std::string map = "3 -1e-3 1e-3\n3 -1e-3 1e-3\n5 -0.05 0.025\n1 1.8e12\n";
  // The loops follow the header's counts: 5 planes of 3 rows, each row a pair of lines with 3
  // values.
  for (int iz = 0; iz < 5; ++iz)
    for (int iy = 0; iy < 3; ++iy) map += "1e6 2e6 1e6\n0 0 0\n";
  e2e::write_file(dir / "laser.data", map);
  e2e::write_file(dir / "map.in", deck("&LASER\n  LLASER=T\n  L_TYPE(1)='laser.data', L_F(1)=0.1, L_Z1(1)=0, L_Z2(1)=0\n"
                                       "  L_WINDOW(1)='Blackman'\n/\n"));
  const e2e::Result r = e2e::run(VORIX_BIN, {"map"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("     laser field from map\n"), std::string::npos) << r.output;
  // The start is the focus at 0.1 m plus the map's first z of -0.05 m; L_Z1 and L_Z2 are both 0
  // and do not supply it.
  EXPECT_NE(r.output.find("     calculation interval from:         5.0000E-02 m\n"), std::string::npos) << r.output;
  EXPECT_GT(last_eps_x(dir / "map.Xemit.001"), 0);
}

}  // namespace
