// A bunch emitted from a cathode into free space, run by the real vorix
// program: every particle leaves the cathode when its own clock reaches the
// emission limit, the particle with the largest file time first, and then
// drifts on its straight line; "TRMS" scales the spread of the emission
// times to the wanted rms and "TOFF" shifts every clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "particle_records.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

using e2e::c_light;
using e2e::m_e;
using e2e::Particle;

// Seven electrons waiting at the cathode plane z = 2 mm (status -1), with
// momenta of 0.5 to 1.1 MeV/c in different directions and file times spread
// over 5 ps.  The reference record holds absolute values, the others z, pz
// and t relative to it.
std::vector<Particle> cathode_bunch() {
  std::vector<Particle> rows;
  rows.push_back({0.0, 0.0, 2e-3, 0.0, 0.0, 8e5, 0.0, -1e-4, 1, -1});
  const double t[] = {-2e-3, 1.5e-3, -0.5e-3, 3e-3, 0.7e-3, -1.2e-3};
  for (int i = 0; i < 6; ++i) {
    const double a = 1.1 * (i + 1);
    rows.push_back({3e-4 * std::cos(a), 3e-4 * std::sin(a), 0.0, 2e4 * std::sin(2 * a), -1.5e4 * std::cos(a),
                    3e5 * std::cos(3 * a), t[i], -1e-4, 1, -1});
  }
  return rows;
}

void write_text(const fs::path& p, const std::vector<Particle>& rows) {
  std::string text;
  char line[256];
  for (const Particle& r : rows) {
    std::snprintf(line, sizeof line, "%.15E %.15E %.15E %.15E %.15E %.15E %.15E %.15E %d %d\n", r.x, r.y,
                  r.z, r.px, r.py, r.pz, r.t, r.q, r.species, r.status);
    text += line;
  }
  e2e::write_file(p, text);
}

// The snapshot with absolute values.
std::vector<Particle> read_snapshot(const fs::path& p) {
  std::vector<Particle> rows = e2e::read_records(p);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    rows[i].z += rows[0].z;
    rows[i].pz += rows[0].pz;
    rows[i].t += rows[0].t;
  }
  return rows;
}

std::string deck(const std::string& extra) {
  return "&NEWRUN\n"
         "  Head='emission from a cathode'\n"
         "  RUN=1\n"
         "  Distribution='cathode.ini'\n"
         "  Auto_Phase=F\n"
         "  Track_All=T\n"
         "  H_max=1e-4, H_min=1e-4\n"
         "  Max_step=100000\n" +
         extra +
         "/\n"
         "&OUTPUT\n"
         "  ZSTART=0.0, ZSTOP=0.02, Zemit=4, Zphase=1\n"
         "  EmitS=T, PhaseS=T, Binary=T\n"
         "/\n"
         "&CHARGE\n"
         "  LSPCH=F\n"
         "/\n";
}

struct Case {
  const char* name;
  const char* keywords;
  double trms;  // wanted rms of the emission times [ns]; 0: as in the file
  double toff;  // [ns]
};

// The case by its name in test listings.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class VorixCathode : public ::testing::TestWithParam<Case> {};

TEST_P(VorixCathode, EachParticleDriftsFromTheCathodeSinceItsEmission) {
  const Case& c = GetParam();
  const fs::path dir = e2e::scratch_dir(std::string("cathode_") + c.name);
  e2e::write_file(dir / "cathode.in", deck(c.keywords));
  const std::vector<Particle> rows = cathode_bunch();
  write_text(dir / "cathode.ini", rows);
  const e2e::Result r = e2e::run(VORIX_BIN, {"cathode"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("QUITTING"), std::string::npos) << r.output;
  // The cathode is put at the bunch tail: no cathode warning.
  EXPECT_EQ(r.output.find("Cathode position"), std::string::npos) << r.output;

  const fs::path snap = dir / "cathode.0002.001";
  ASSERT_TRUE(fs::exists(snap)) << r.output;
  const std::vector<Particle> s = read_snapshot(snap);
  ASSERT_EQ(s.size(), rows.size());

  // File times (the reference time is 0, so the relative times are the
  // times): their mean (equal charges) and rms; the emission limit ends at
  // the mean time, shifted by "TOFF".
  double mean = 0, rms = 0;
  for (const Particle& p : rows) mean += p.t;
  mean /= rows.size();
  for (const Particle& p : rows) rms += (p.t - mean) * (p.t - mean);
  rms = std::sqrt(rms / rows.size());
  const double t_emit_last = mean + c.toff;
  const double ft = c.trms > 0 ? c.trms / rms : 1.0;

  double mean_end = 0;
  for (const Particle& p : s) mean_end += p.t;
  mean_end /= s.size();
  for (std::size_t i = 0; i < s.size(); ++i) {
    const Particle& a = rows[i];
    const Particle& b = s[i];
    EXPECT_EQ(b.status, 5) << i;  // emitted: -1 + 6
    const double pz = i == 0 ? a.pz : a.pz + rows[0].pz;
    const double e = std::sqrt(m_e * m_e + a.px * a.px + a.py * a.py + pz * pz);
    // Its clock started at the emission limit when it left the cathode.
    const double tau = b.t - t_emit_last;
    ASSERT_GT(tau, 0) << i;
    EXPECT_NEAR(b.x, a.x + c_light * a.px / e * tau, 1e-12) << i;
    EXPECT_NEAR(b.y, a.y + c_light * a.py / e * tau, 1e-12) << i;
    EXPECT_NEAR(b.z, 2e-3 + c_light * pz / e * tau, 1e-12) << i;
    EXPECT_NEAR(b.pz, pz, 1e-9 * pz) << i;
    // The clocks keep the file's time differences, scaled by TRMS / rms:
    // the particle with the larger file time left the cathode earlier.
    EXPECT_NEAR(b.t - mean_end, ft * (a.t - mean), 1e-12) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, VorixCathode,
                         ::testing::Values(Case{"AsRead", "", 0.0, 0.0},
                                           Case{"TrmsAndToff", "  TRMS=2e-3, TOFF=0.25\n", 2e-3, 0.25}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
