// Whole runs with element groups (&MODULES): a group's offset gives the same
// tracking as the members' own offsets, and a rotated group of an aperture, a cavity and a solenoid
// runs to its tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fortio/unformatted.h"
#include "particle_records.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

constexpr double pi = 3.14159265358979;

// The reference on the axis and four electrons 1 mm off it, all parallel, at 5 MeV/c.
void write_bunch(const fs::path& p) {
  fortio::UnformattedWriter w;
  ASSERT_TRUE(w.open(p.string()));
  // The reference carries the whole momentum; the zeros in the other rows are differences from it,
  // so those electrons move at 5 MeV/c too.
  w.write(0.0, 0.0, 0.0, 0.0, 0.0, 5e6, 0.0, -1e-4, 1, 5);
  const double xy[4][2] = {{1e-3, 0}, {0, 1e-3}, {-1e-3, 0}, {0, -1e-3}};
  for (const auto& r : xy) w.write(r[0], r[1], 0.0, 0.0, 0.0, 0.0, 0.0, -1e-4, 1, 5);
}

// A Gaussian solenoid axis field about 0, peak 1 (scaled to MAXB).
std::string solenoid_profile() {
  std::string profile;
  // 201 points, 1 mm apart, cover -0.1 m to 0.1 m. At both ends the field has fallen to
  // exp(-11.1), about 1.5e-5 of the peak, so the table cuts off almost nothing.
  for (int i = 0; i <= 200; ++i) {
    const double z = -0.1 + 0.001 * i;
    char line[64];
    std::snprintf(line, sizeof line, "%.6f %.10e\n", z, std::exp(-(z / 0.03) * (z / 0.03)));
    profile += line;
  }
  return profile;
}

// The two extras continue the last line of an open group, so each must begin with a comma, as in
// ", S_XOFF(1)=0.001", or be empty. The text in groups stands between groups and must be complete,
// with its own closing slash.
std::string magnets_deck(const std::string& sol_extra, const std::string& quad_extra, const std::string& groups) {
  return "&NEWRUN\n  Head='group offsets'\n  RUN=1\n  Distribution='bunch.ini'\n"
         "  Auto_Phase=F\n  H_max=0.0005\n  Max_step=100000\n/\n"
         "&OUTPUT\n  ZSTART=0.0, ZSTOP=1.0, Zemit=20, Zphase=1\n  EmitS=T, PhaseS=T, Binary=T\n/\n"
         "&CHARGE\n  LSPCH=F\n/\n" +
         groups +
         "&SOLENOID\n  LBFIELD=T\n  FILE_BFIELD(1)='sol.dat', MAXB(1)=0.1, S_POS(1)=0.25" + sol_extra +
         "\n/\n"
         "&QUADRUPOLE\n  LQUAD=T\n  Q_LENGTH(1)=0.1, Q_GRAD(1)=2.0, Q_POS(1)=0.75, Q_BORE(1)=0.01" +
         quad_extra + "\n/\n";
}

// Each deck needs its own name here: the deck file is called m.in in every run, so only the folder
// separates the outputs.
std::vector<e2e::Particle> run_magnets(const std::string& name, const std::string& deck) {
  const fs::path dir = e2e::scratch_dir(name);
  write_bunch(dir / "bunch.ini");
  e2e::write_file(dir / "sol.dat", solenoid_profile());
  e2e::write_file(dir / "m.in", deck);
  const e2e::Result r = e2e::run(VORIX_BIN, {"m"}, dir);
  // A fatal ASSERT compiles only in a function returning void, so failures here are recorded and
  // the run goes on to the return below.
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("QUITTING"), std::string::npos) << r.output;
  // The 0100 is the checkpoint at 1.0 m in centimetres, past both magnets.
  const fs::path snap = dir / "m.0100.001";
  EXPECT_TRUE(fs::exists(snap)) << r.output;
  // Without a snapshot the result is empty, and the caller's check for 5 particles stops the test
  // before it indexes the records.
  return fs::exists(snap) ? e2e::read_records(snap) : std::vector<e2e::Particle>{};
}

TEST(VorixModules, GroupOffsetTracksAsTheMembersOwnOffsets) {
  const auto own = run_magnets("modules_own", magnets_deck(", S_XOFF(1)=0.001", ", Q_XOFF(1)=0.001", ""));
  // The members are named in the reverse of the deck's order and in mixed case, so the group must
  // find them whatever their order or spelling in capitals.
  const auto grouped = run_magnets(
      "modules_group",
      magnets_deck("", "", "&MODULES\n  LMODULE=T\n  MODULE(1,1)='QUADRUPOLE(1)', MODULE(1,2)='solenoid(1)'\n"
                           "  MOD_XOFF(1)=0.001\n/\n"));
  const auto plain = run_magnets("modules_plain", magnets_deck("", "", ""));
  ASSERT_EQ(own.size(), 5u);
  ASSERT_EQ(grouped.size(), 5u);
  ASSERT_EQ(plain.size(), 5u);
  double moved = 0;
  for (std::size_t i = 0; i < own.size(); ++i) {
    // The comparison is exact, not within a tolerance: the group's 0.001 has to reach the tracking
    // as the very same number as the members' own offsets.
    EXPECT_EQ(grouped[i].x, own[i].x) << i;
    EXPECT_EQ(grouped[i].y, own[i].y) << i;
    EXPECT_EQ(grouped[i].px, own[i].px) << i;
    EXPECT_EQ(grouped[i].py, own[i].py) << i;
    // Equal results alone would also come from two runs that both ignored their offsets; the
    // difference from the run without offsets rules that out.
    moved += std::fabs(own[i].px - plain[i].px);
  }
  EXPECT_GT(moved, 0);  // the offsets act on the bunch
}

TEST(VorixModules, RotatedGroupOfApertureCavityAndSolenoidRunsToItsTables) {
  const fs::path dir = e2e::scratch_dir("modules_rotated");
  write_bunch(dir / "bunch.ini");
  e2e::write_file(dir / "sol.dat", solenoid_profile());
  std::string table;  // nine cells of cos(k z) at 1.3 GHz, 1 mm apart
  // A half wave is 115.3 mm, so the last point at 1037 mm lies at 8.994 half waves, just short of
  // the ninth cell's end.
  for (int n = 0; n <= 1037; ++n) table += std::to_string(1e-3 * n) + " " + std::to_string(std::cos(pi * n / 115.3)) + "\n";
  e2e::write_file(dir / "cos9.dat", table);
  // Along z the elements follow each other: the cavity table runs from 0.3 m to 1.337 m, the
  // solenoid's from 1.5 m to 1.7 m, the aperture ends at 1.8 m and the run at 2.0 m.
  e2e::write_file(dir / "r.in",
                  "&NEWRUN\n  Head='rotated group'\n  RUN=1\n  Distribution='bunch.ini'\n  Auto_Phase=T\n"
                  "  H_max=0.0005\n  Max_step=1000000\n/\n"
                  "&OUTPUT\n  ZSTART=0.0, ZSTOP=2.0, Zemit=20, Zphase=1\n  EmitS=T, RefS=T\n/\n"
                  "&CHARGE\n  LSPCH=F\n/\n"
                  "&MODULES\n  LMODULE=T\n  MODULE(1,1)='APERTURE(1)', MODULE(1,2)='CAVITY(1)',\n"
                  "  MODULE(1,3)='SOLENOID(1)', MOD_XROT(1)=0.001, MOD_ZPOS(1)=0.5\n/\n"
                  "&APERTURE\n  LAPERT=T\n  FILE_APERTURE(1)='RAD', AP_R(1)=20.0, AP_Z1(1)=0.0, AP_Z2(1)=1.8\n/\n"
                  "&CAVITY\n  LEFIELD=T\n  FILE_EFIELD(1)='cos9.dat', NUE(1)=1.3, MAXE(1)=20.0, PHI(1)=0.0, "
                  "C_POS(1)=0.3\n/\n"
                  "&SOLENOID\n  LBFIELD=T\n  FILE_BFIELD(1)='sol.dat', MAXB(1)=0.05, S_POS(1)=1.6\n/\n");
  const e2e::Result r = e2e::run(VORIX_BIN, {"r"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("QUITTING"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Error in Module definition"), std::string::npos) << r.output;
  for (const char* t : {"r.Xemit.001", "r.Yemit.001", "r.Zemit.001", "r.ref.001"}) EXPECT_TRUE(fs::exists(dir / t)) << t;
  EXPECT_FALSE(e2e::read_file(dir / "r.ref.001").empty());
  EXPECT_NE(r.output.find("Goodbye."), std::string::npos) << r.output;
  // The swung cavity and solenoid move the bunch sideways: its mean x at the
  // end of the run is no longer 0.
  const std::string pos = "     horizontal beam position          x =";
  // The position is printed more than once in a run, so the search goes backwards to the last one.
  const auto at = r.output.rfind(pos);
  ASSERT_NE(at, std::string::npos) << r.output;
  std::istringstream cols(r.output.substr(at + pos.size()));
  double xm = 0;
  cols >> xm;
  // The bunch starts with a mean x of 0, as its offsets of 1 mm cancel. The sign is left open, and
  // an unreadable number leaves xm at 0 and fails here.
  EXPECT_GT(std::fabs(xm), 0.1) << r.output;  // mm
}

}  // namespace
