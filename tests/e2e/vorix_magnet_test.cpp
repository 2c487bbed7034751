// A whole run through a solenoid read from its field file and a quadrupole:
// the set-up reports both, the off-axis electrons leave the solenoid turned
// by the Larmor angle, and the run writes its tables past the quadrupole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fortio/unformatted.h"
#include "particle_records.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

constexpr double p_ev = 5e6;  // momentum [eV/c]

// The reference on the axis and four electrons 1 mm off it, all parallel.
void write_bunch(const fs::path& p) {
  fortio::UnformattedWriter w;
  ASSERT_TRUE(w.open(p.string()));
  w.write(0.0, 0.0, 0.0, 0.0, 0.0, p_ev, 0.0, -1e-4, 1, 5);
  const double xy[4][2] = {{1e-3, 0}, {0, 1e-3}, {-1e-3, 0}, {0, -1e-3}};
  for (const auto& r : xy) w.write(r[0], r[1], 0.0, 0.0, 0.0, 0.0, 0.0, -1e-4, 1, 5);
}

TEST(VorixMagnets, SolenoidAndQuadrupoleRunToTheirTables) {
  const fs::path dir = e2e::scratch_dir("magnets");
  write_bunch(dir / "bunch.ini");
  // A Gaussian axis field of 30 mm rms-like width, peak 1 (scaled to MAXB).
  std::string profile;
  for (int i = 0; i <= 200; ++i) {
    const double z = -0.1 + 0.001 * i;
    char line[64];
    std::snprintf(line, sizeof line, "%.6f %.10e\n", z, std::exp(-(z / 0.03) * (z / 0.03)));
    profile += line;
  }
  e2e::write_file(dir / "sol.dat", profile);
  e2e::write_file(dir / "magnets.in",
                  "&NEWRUN\n  Head='solenoid and quadrupole'\n  RUN=1\n  Distribution='bunch.ini'\n"
                  "  Auto_Phase=F\n  H_max=0.0005\n  Max_step=100000\n/\n"
                  "&OUTPUT\n  ZSTART=0.0, ZSTOP=1.0, Zemit=20, Zphase=2\n  EmitS=T, PhaseS=T, Binary=T\n/\n"
                  "&CHARGE\n  LSPCH=F\n/\n"
                  "&SOLENOID\n  LBFIELD=T\n  FILE_BFIELD(1)='sol.dat', MAXB(1)=0.1, S_POS(1)=0.25\n/\n"
                  "&QUADRUPOLE\n  LQUAD=T\n  Q_LENGTH(1)=0.1, Q_GRAD(1)=2.0, Q_POS(1)=0.75, Q_BORE(1)=0.01\n/\n");
  const e2e::Result r = e2e::run(VORIX_BIN, {"magnets"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("     Reading solenoid field data from:    sol.dat"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("     quadrupole no.:        1         at =   0.7500     m"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("     focussing strength of quadrupole no.:   1"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("QUITTING"), std::string::npos) << r.output;
  for (const char* t : {"magnets.Xemit.001", "magnets.Yemit.001", "magnets.Zemit.001"})
    EXPECT_TRUE(fs::exists(dir / t)) << t;

  // At z = 0.5 m, past the solenoid: each off-axis electron has turned by the
  // Larmor angle, the integral of B over 2 Brho.
  const fs::path snap = dir / "magnets.0050.001";
  ASSERT_TRUE(fs::exists(snap)) << r.output;
  const std::vector<e2e::Particle> s = e2e::read_records(snap);
  ASSERT_EQ(s.size(), 5u);
  const double brho = p_ev / 299792458.0;
  const double larmor = 0.1 * 0.03 * std::sqrt(M_PI) / (2 * brho);
  const double start[4] = {0, M_PI / 2, M_PI, -M_PI / 2};
  for (int i = 1; i <= 4; ++i) {
    double turn = std::atan2(s[i].y, s[i].x) - start[i - 1];
    turn = std::remainder(turn, 2 * M_PI);
    EXPECT_NEAR(std::fabs(turn), larmor, 0.01 * larmor) << i;
  }
  // The snapshot past the quadrupole holds the whole bunch.
  ASSERT_TRUE(fs::exists(dir / "magnets.0100.001")) << r.output;
  EXPECT_EQ(e2e::read_records(dir / "magnets.0100.001").size(), 5u);
}

}  // namespace
