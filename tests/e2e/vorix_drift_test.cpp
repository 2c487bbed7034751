// A bunch drifting through free space, run by the real vorix program from a
// particle file to the snapshots: every particle moves on its straight line,
// and the bunch centre lands on every checkpoint.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "fortio/unformatted.h"
#include "particle_records.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

using e2e::c_light;
using e2e::m_e;
using e2e::Particle;

// The same particle with absolute values.
struct State {
  double x, y, z, px, py, pz, t, q;
  int status;
};

void write_particles(const fs::path& p, const std::vector<Particle>& rows) {
  fortio::UnformattedWriter w;
  ASSERT_TRUE(w.open(p.string()));
  for (const Particle& r : rows) w.write(r.x, r.y, r.z, r.px, r.py, r.pz, r.t, r.q, r.species, r.status);
}

std::vector<State> absolute(const std::vector<Particle>& rows) {
  std::vector<State> s;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Particle& r = rows[i];
    State a{r.x, r.y, r.z, r.px, r.py, r.pz, r.t, r.q, r.status};
    if (i > 0) {
      a.z += rows[0].z;
      a.pz += rows[0].pz;
      a.t += rows[0].t;
    }
    s.push_back(a);
  }
  return s;
}

std::vector<State> read_snapshot(const fs::path& p) { return absolute(e2e::read_records(p)); }

// Ten electrons of about 2 MeV/c with spreads in position, angle, momentum
// and time of 1 mm, 10 mrad, 5 % and 1 ps.
std::vector<Particle> bunch() {
  std::vector<Particle> rows;
  rows.push_back({0.0, 0.0, 0.0, 0.0, 0.0, 2.0e6, 0.0, -1e-4, 1, 5});
  for (int i = 1; i < 10; ++i) {
    const double a = 0.7 * i, b = 1.3 * i;
    rows.push_back({1e-3 * std::cos(a), 1e-3 * std::sin(b), 2e-4 * std::sin(a + b),
                    2e4 * std::sin(b), -2e4 * std::cos(a), 1e5 * std::cos(a + 2 * b),
                    1e-3 * std::sin(3 * a), -1e-4, 1, i % 3 == 0 ? 2 : 5});
  }
  return rows;
}

std::string deck(const std::string& extra) {
  return "&NEWRUN\n"
         "  Head='drift of ten electrons'\n"
         "  RUN=1\n"
         "  Distribution='drift.ini'\n"
         "  Auto_Phase=F\n"
         "  Track_All=T\n"
         "  H_max=0.001\n"
         "  Max_step=100000\n" +
         extra +
         "/\n"
         "&OUTPUT\n"
         "  ZSTART=0.0, ZSTOP=0.5, Zemit=10, Zphase=5\n"
         "  EmitS=T, PhaseS=T, Binary=T\n"
         "/\n"
         "&CHARGE\n"
         "  LSPCH=F\n"
         "/\n";
}

double mean_z(const std::vector<State>& s) {
  double sw = 0, sz = 0;
  for (const State& p : s) {
    if (p.status < 2) continue;
    sw += std::abs(p.q);
    sz += std::abs(p.q) * p.z;
  }
  return sz / sw;
}

TEST(VorixDrift, ParticlesMoveOnStraightLinesAndTheCentreLandsOnEveryCheckpoint) {
  const fs::path dir = e2e::scratch_dir("drift");
  e2e::write_file(dir / "drift.in", deck(""));
  const std::vector<Particle> rows = bunch();
  write_particles(dir / "drift.ini", rows);
  const e2e::Result r = e2e::run(VORIX_BIN, {"drift"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("Calculation exceeds max number of time steps"), std::string::npos);
  EXPECT_EQ(r.output.find("QUITTING"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("tracking will stop at             z =   0.5000     m"), std::string::npos);

  const std::vector<State> start = absolute(rows);
  // Phase-space checkpoints every 0.1 m, named by their position in cm.
  for (int k = 1; k <= 5; ++k) {
    const std::string code = "00" + std::to_string(k) + "0";
    const fs::path snap = dir / ("drift." + code + ".001");
    ASSERT_TRUE(fs::exists(snap)) << snap << "\n" << r.output;
    const std::vector<State> s = read_snapshot(snap);
    ASSERT_EQ(s.size(), start.size()) << snap;
    EXPECT_NEAR(mean_z(s), 0.1 * k, 1e-6) << snap;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const State& a = start[i];
      const State& b = s[i];
      const double dz = b.z - a.z;
      // The momentum is unchanged and the position lies on the line along it.
      EXPECT_NEAR(b.px, a.px, 1e-12 * std::abs(a.pz)) << i;
      EXPECT_NEAR(b.py, a.py, 1e-12 * std::abs(a.pz)) << i;
      EXPECT_NEAR(b.pz, a.pz, 1e-12 * std::abs(a.pz)) << i;
      EXPECT_NEAR(b.x, a.x + a.px / a.pz * dz, 1e-12 * std::abs(dz)) << i;
      EXPECT_NEAR(b.y, a.y + a.py / a.pz * dz, 1e-12 * std::abs(dz)) << i;
      // z advanced at the particle's own velocity over its own time.
      const double e = std::sqrt(m_e * m_e + a.px * a.px + a.py * a.py + a.pz * a.pz);
      EXPECT_NEAR(dz, c_light * a.pz / e * (b.t - a.t), 1e-12 * std::abs(dz)) << i;
      // Every particle made the same steps.
      EXPECT_NEAR(b.t - a.t, s[0].t - start[0].t, 1e-12 * (s[0].t - start[0].t)) << i;
    }
  }
}

TEST(VorixDrift, MaxStepEndsTrackingWithOneSnapshotOfTheWholeBunch) {
  const fs::path dir = e2e::scratch_dir("drift_max_step");
  // 50 steps of 1 ps carry the bunch about 14.6 mm, short of the first
  // phase-space checkpoint at 0.1 m.  The reference particle, bound by the
  // same step limit, is lost on its 50th step; without CHECK_REF_PART the
  // bunch is tracked all the same.
  std::string d = deck("  Check_Ref_Part=F\n");
  d.replace(d.find("Max_step=100000"), 15, "Max_step=50");
  e2e::write_file(dir / "drift.in", d);
  const std::vector<Particle> rows = bunch();
  write_particles(dir / "drift.ini", rows);
  const e2e::Result r = e2e::run(VORIX_BIN, {"drift"}, dir);
  EXPECT_EQ(r.status, 1) << r.output;  // an early end, though every table is closed
  EXPECT_NE(r.output.find("\n\n          Calculation exceeds max number of time steps\n"
                          "          Program stops\n\n          Interrupt\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("total number of iteration steps:            50"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("ATTENTION: PROGRAM IS QUITTING  EARLY !"), std::string::npos);

  // One snapshot, coded by the bunch's mean position in cm, of every
  // particle after the same 50 steps.
  std::vector<fs::path> snaps;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n.size() == 14 && n.rfind("drift.", 0) == 0 && n.substr(10) == ".001") snaps.push_back(e.path());
  }
  ASSERT_EQ(snaps.size(), 1u) << r.output;
  const std::vector<State> start = absolute(rows);
  const std::vector<State> s = read_snapshot(snaps[0]);
  ASSERT_EQ(s.size(), start.size());
  const double z = mean_z(s);
  EXPECT_GT(z, 0.01);  // 50 ps at 0.97 c: about 14.5 mm
  EXPECT_LT(z, 0.05);  // short of the second checkpoint
  EXPECT_EQ(snaps[0].filename().string().substr(6, 4), "000" + std::to_string(std::lround(100 * z)));
  for (std::size_t i = 0; i < s.size(); ++i) EXPECT_NEAR(s[i].t - start[i].t, 0.05, 1e-12) << i;
}

}  // namespace
