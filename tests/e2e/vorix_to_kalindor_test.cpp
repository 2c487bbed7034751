// The two programs meet through the particle file: vorix drifts the example
// bunch and writes a text phase-space snapshot, and kalindor reads that file
// unchanged as its "vorix" particle rows.  The bunch kalindor reports must be
// the bunch of the snapshot: the same particles, the same charge and the same
// momenta in eV/c, whatever rest energy each program converts them with.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fortio/format.h"
#include "fortio/number.h"
#include "kalindor_cases.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

// kalindor's unit of momentum, m_e c, in eV/c.
constexpr double kalindor_mec = 510973.7048278002;

// One row of the particle file: x, y, z [m], px, py, pz [eV/c], t [ns],
// q [nC], species, status.
struct Row {
  double v[8];
  int species, status;
};

std::vector<Row> read_rows(const std::string& text) {
  std::vector<Row> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string tok;
    Row r{};
    bool ok = true;
    for (double& x : r.v) ok = ok && (ls >> tok) && fortio::parse_real(tok, x);
    ok = ok && (ls >> tok) && fortio::parse_int(tok, r.species);
    ok = ok && (ls >> tok) && fortio::parse_int(tok, r.status);
    if (ok) rows.push_back(r);
  }
  return rows;
}

// |p| in eV/c of row i: x, y, px, py are absolute in every row, z, pz and t
// of the later rows relative to the first.
double momentum(const std::vector<Row>& rows, std::size_t i) {
  const Row& r = rows[i];
  const double pz = i == 0 ? r.v[5] : r.v[5] + rows[0].v[5];
  return std::sqrt(r.v[3] * r.v[3] + r.v[4] * r.v[4] + pz * pz);
}

double mean_momentum(const std::vector<Row>& rows) {
  double s = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) s += momentum(rows, i);
  return s / static_cast<double>(rows.size());
}

// The value after the text of one of kalindor's report lines.
double reported(const std::string& out, const std::string& text) {
  const auto p = out.find(" " + text);
  EXPECT_NE(p, std::string::npos) << text << "\n" << out;
  if (p == std::string::npos) return NAN;
  const auto b = p + 1 + text.size();
  std::istringstream ls(out.substr(b, out.find('\n', b) - b));
  std::string tok;
  double v = NAN;
  EXPECT_TRUE((ls >> tok) && fortio::parse_real(tok, v)) << text << ": " << out.substr(b, 40);
  return v;
}

TEST(VorixToKalindor, TextSnapshotOfADriftReadsIntoTheSameBunch) {
  const fs::path dir = e2e::scratch_dir("vorix_to_kalindor");

  // The example bunch, moved 1 mm off axis and tilted by 10 mrad: every
  // particle gets the same x and px offset, so the reference itself is off
  // axis and its transverse values must not be added to the others again.
  std::vector<Row> start = read_rows(e2e::read_file(fs::path(EXAMPLES_DIR) / "example.ini"));
  ASSERT_EQ(start.size(), 10u);
  std::string ini;
  for (Row& r : start) {
    r.v[0] += 1e-3;
    r.v[3] += 2e4;
    ini += fortio::format("(1P,8E20.12,2I4)", r.v[0], r.v[1], r.v[2], r.v[3], r.v[4], r.v[5], r.v[6],
                          r.v[7], r.species, r.status) +
           "\n";
  }
  e2e::write_file(dir / "drift.ini", ini);

  // The example deck with one text snapshot at the end of the drift, 0.5 m.
  std::string deck = e2e::read_file(fs::path(EXAMPLES_DIR) / "example.in");
  const auto set = [&deck](const std::string& from, const std::string& to) {
    const auto p = deck.find(from);
    ASSERT_NE(p, std::string::npos) << from;
    deck.replace(p, from.size(), to);
  };
  set("Distribution='example.ini'", "Distribution='drift.ini'");
  set("PhaseS=T", "PhaseS=T, Binary=F");
  e2e::write_file(dir / "drift.in", deck);
  const e2e::Result v = e2e::run(VORIX_BIN, {"drift"}, dir);
  ASSERT_EQ(v.status, 0) << v.output;
  const fs::path snap = dir / "drift.0050.001";
  ASSERT_TRUE(fs::exists(snap)) << v.output;
  const std::string snap_text = e2e::read_file(snap);
  const std::vector<Row> rows = read_rows(snap_text);
  ASSERT_EQ(rows.size(), start.size()) << snap_text;
  // A text file of one 104-character line per particle.
  EXPECT_EQ(snap_text.size(), rows.size() * 105) << snap_text;
  // The drift left the reference at 0.5 m with its momentum unchanged.
  EXPECT_NEAR(rows[0].v[2], 0.5, 1e-4);
  EXPECT_NEAR(rows[0].v[0], 1e-3 + 0.5 * 2e4 / 2e6, 1e-7);

  // kalindor reads the snapshot file as it is, through an include.
  e2e::write_file(dir / "kalndr.in", e2e::kalindor_reads_vorix_snapshot);
  const e2e::Result k = e2e::run("/usr/bin/timeout", {"60", KALINDOR_SERIAL_BIN}, dir, {}, 90);
  ASSERT_EQ(k.status, 0) << k.output;
  EXPECT_EQ(k.output.find("error in"), std::string::npos) << k.output;

  // Every row is a particle.
  EXPECT_EQ(reported(k.output, "end of particles definition, npart ="), static_cast<double>(rows.size()));

  // Total charge: the particles that drive the fields (status 3 or 5) in C;
  // the drift loses none, so it is the ten charges of the example file.
  double q_snap = 0, q_start = 0;
  for (const Row& r : rows)
    if (r.status == 3 || r.status == 5) q_snap += r.v[7] * 1e-9;
  for (const Row& r : start) q_start += r.v[7] * 1e-9;
  const double q = reported(k.output, "total charge / C               =");
  EXPECT_NEAR(q, q_snap, 1e-12 * std::abs(q_snap));
  EXPECT_NEAR(q, q_start, 1e-12 * std::abs(q_start));

  // Momenta in kalindor's unit m_e c give back the snapshot's eV/c to
  // rounding; against the start of the drift, where the momenta are the
  // same, to the five digits of the text rows (a few 1e-3 eV/c in 2 MeV/c).
  const double p_ref = reported(k.output, "momentum of reference particle =") * kalindor_mec;
  EXPECT_NEAR(p_ref, momentum(rows, 0), 1e-12 * p_ref);
  EXPECT_NEAR(p_ref, momentum(start, 0), 1e-8 * p_ref);
  EXPECT_NEAR(reported(k.output, "reference momentum             =") * kalindor_mec, p_ref, 1e-12 * p_ref);
  const double p_mean = reported(k.output, "averaged momentum              =") * kalindor_mec;
  // Read as relative, the 20 keV/c tilt would be counted twice in every
  // particle but the reference, some 1e-4 more in the mean.
  EXPECT_NEAR(p_mean, mean_momentum(rows), 1e-12 * p_mean);
  EXPECT_NEAR(p_mean, mean_momentum(start), 1e-8 * p_mean);
}

}  // namespace
