// Parameter scans run by the real vorix program: one row per run in the
// ".Scan." table, the value sequence of a refinement and of a boundary
// extension through a drift, a wake that acts in every run, and a scan whose
// runs are the runs of the deck with the scanned value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fortio/unformatted.h"
#include "beam_tables.h"
#include "number_rows.h"
#include "particle_records.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

using e2e::c_light;
using e2e::cosine_table;
using e2e::m_e;
using e2e::normal_quantile;

using e2e::write_drift_bunch;
using Rows = std::vector<std::vector<double>>;

// The rows of a scan table: twelve fields of 17 characters.
Rows scan_rows(const fs::path& p) { return e2e::table_rows(p, 12, 17); }

std::string drift_deck(const std::string& newrun, const std::string& scan) {
  return "&NEWRUN\n  Head='drift scan'\n  RUN=1\n  Distribution='drift.ini'\n  Auto_Phase=F\n"
         "  Track_All=T\n  H_max=0.01\n  Max_step=100000\n" + newrun +
         "/\n&OUTPUT\n  ZSTART=0.0, ZSTOP=1.0, Zemit=10\n  EmitS=T\n/\n&CHARGE\n  LSPCH=F\n/\n&SCAN\n  LSCAN=T\n" +
         scan + "/\n";
}

// Runs the drift deck with the scan in a scratch folder `name`; the rows of
// its scan table, or none when the run failed.
Rows run_drift_scan(const std::string& name, const std::string& newrun, const std::string& scan,
                    e2e::Result& r) {
  const fs::path dir = e2e::scratch_dir(name);
  write_drift_bunch(dir / "drift.ini");
  e2e::write_file(dir / "drift.in", drift_deck(newrun, scan));
  r = e2e::run(VORIX_BIN, {"drift"}, dir);
  EXPECT_EQ(r.status, 0) << r.output;
  return r.status == 0 ? scan_rows(dir / "drift.Scan.001") : Rows{};
}

// The row whose figure of merit 1 is nearest to target.
std::size_t nearest(const Rows& rows, double target) {
  std::size_t best = 0;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (std::abs(rows[i][2] - target) < std::abs(rows[best][2] - target)) best = i;
  return best;
}

// The bunch offset "XOFF" [mm] stays the offset of a parallel bunch over the
// drift: the scan refines towards 0.37 mm in three passes.
TEST(VorixScan, OffsetRefinedTowardsAMatchValue) {
  e2e::Result r;
  const Rows rows = run_drift_scan("scan_xoff", "",
                                   "  SCAN_PARA='xoff', S_MIN=0, S_MAX=1, S_NUMB=5\n"
                                   "  O_MATCH=T, MATCH_VALUE=0.37, O_DEPTH=3\n  FOM(1)='hor offset'\n",
                                   r);
  EXPECT_NE(r.output.find("     Scanning horizontal beam offset"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("     Scan data saved to file                : drift.Scan.001"), std::string::npos);
  EXPECT_FALSE(fs::exists(fs::path(E2E_WORK_DIR) / "scan_xoff" / "drift.Xemit.001"));  // tables off in a scan
  const double want[] = {0, 0.25, 0.5, 0.75, 1, 1 / 12.0, 2 / 12.0, 4 / 12.0, 5 / 12.0,
                         10 / 36.0, 11 / 36.0, 13 / 36.0, 14 / 36.0};
  ASSERT_EQ(rows.size(), std::size(want)) << r.output;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_NEAR(rows[i][0], want[i], 1e-8) << i;
    EXPECT_NEAR(rows[i][1], 1.0, 1e-4) << i;        // the bunch centre at the end of the run
    EXPECT_NEAR(rows[i][2], want[i], 1e-8) << i;    // the offset is kept over the drift
    for (int k = 3; k < 12; ++k) EXPECT_EQ(rows[i][k], 0.0);  // empty slots
  }
  EXPECT_NEAR(rows[nearest(rows, 0.37)][0], 13 / 36.0, 1e-8);
  // The run numbers: one per value, the values run before not run again.
  EXPECT_NE(r.output.find("Scanning set point:                 0.361111"), std::string::npos);
  EXPECT_EQ(r.output.find("ATTENTION"), std::string::npos) << r.output;
}

// A correlated divergence "COR_PX" [mrad] of a bunch of 2.6 mm rms focuses
// it over 1 m: x_rms = 2.6 mm |1 + COR_PX / 2.6|, smallest at -2.6 mrad.  The
// best value of the first pass lies at its lower end: two extensions, then a
// refinement.
TEST(VorixScan, DivergenceExtendedAndRefinedTowardsTheFocus) {
  e2e::Result r;
  const Rows rows = run_drift_scan("scan_cor_px", "  XRMS=2.6\n",
                                   "  SCAN_PARA='COR_PX', S_MIN=-2, S_MAX=2, S_NUMB=5\n"
                                   "  O_MIN=T, O_DEPTH=2\n  FOM(1)='hor spot'\n",
                                   r);
  const double want[] = {-2, -1, 0, 1, 2, -3, -4, -11 / 3.0, -10 / 3.0, -8 / 3.0, -7 / 3.0};
  ASSERT_EQ(rows.size(), std::size(want)) << r.output;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_NEAR(rows[i][0], want[i], 1e-7) << i;
    // A particle at angle x' lags by L x'^2 / 2 behind the paraxial one: a
    // few 1e-5 mm at the angles of 4 mrad here.
    EXPECT_NEAR(rows[i][2], 2.6 * std::abs(1 + want[i] / 2.6), 5e-5) << i;
  }
  EXPECT_NEAR(rows[nearest(rows, 0.0)][0], -8 / 3.0, 1e-7);
}

// With "L_MIN" every run keeps the checkpoint of the window where its spot
// is smallest: the focus of COR_PX lies at 2.6 mm / |COR_PX|, and the row
// holds the window point nearest to it and the spot there.
TEST(VorixScan, AWindowKeepsTheCheckpointOfTheSmallestSpot) {
  e2e::Result r;
  const Rows rows = run_drift_scan("scan_window", "  XRMS=2.6\n",
                                   "  SCAN_PARA='COR_PX', S_MIN=-3.5, S_MAX=-2.5, S_NUMB=3\n"
                                   "  L_MIN=T, S_ZMIN=0.2, S_ZMAX=1.0, S_DZ=9\n  FOM(1)='hor spot'\n",
                                   r);
  ASSERT_EQ(rows.size(), 3u) << r.output;
  const auto lab = e2e::read_file(fs::path(E2E_WORK_DIR) / "scan_window" / "drift.lab.001");
  EXPECT_NE(lab.find(R"(\fiposition of optimum m )"), std::string::npos);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double c = -3.5 + 0.5 * i;
    auto spot = [c](double z) { return 2.6 * std::abs(1 + c * z / 2.6); };
    double z_best = 0.2;
    for (int k = 1; k <= 8; ++k)
      if (spot(0.2 + 0.1 * k) < spot(z_best)) z_best = 0.2 + 0.1 * k;
    EXPECT_NEAR(rows[i][0], c, 1e-8) << i;
    EXPECT_NEAR(rows[i][1], z_best, 1e-4) << i;
    EXPECT_NEAR(rows[i][2], spot(rows[i][1]), 5e-5) << i;
  }
}

// ------------------------------------------------------------------ wakes

constexpr int n_wake_part = 20000;
constexpr double bg = 100;

// A Gaussian bunch of 1 mm at beta*gamma 100, one particle per quantile.
void write_wake_bunch(const fs::path& p) {
  fortio::UnformattedWriter w;
  ASSERT_TRUE(w.open(p.string()));
  w.write(0.0, 0.0, 0.0, 0.0, 0.0, bg * m_e, 0.0, -1.0 / n_wake_part, 1, 5);
  for (int i = 0; i < n_wake_part - 1; ++i) {
    const int k = i < n_wake_part / 2 ? i : i + 1;
    const double z = k == n_wake_part / 2 ? 0.0 : 1e-3 * normal_quantile((k + 0.5) / n_wake_part);
    w.write(0.0, 0.0, z, 0.0, 0.0, 0.0, 0.0, -1.0 / n_wake_part, 1, 5);
  }
}

// A capacitance of 1 pF in the middle of the drift takes Q/C from the tail
// and nothing from the head: the mean energy drops by Q/(2C) in every run.
TEST(VorixScan, ACapacitiveWakeActsInEveryRun) {
  const fs::path dir = e2e::scratch_dir("scan_wake");
  write_wake_bunch(dir / "wake.ini");
  e2e::write_file(dir / "c.wak", "0 0\n0 0\n1e-12 0\n");
  e2e::write_file(dir / "wake.in",
                  "&NEWRUN\n  Head='wake scan'\n  RUN=3\n  Distribution='wake.ini'\n  Auto_Phase=F\n"
                  "  Track_All=T\n  H_max=0.01\n  Max_step=100000\n/\n"
                  "&OUTPUT\n  ZSTART=0.0, ZSTOP=1.0, Zemit=2\n/\n&CHARGE\n  LSPCH=F\n/\n"
                  "&SCAN\n  LSCAN=T, SCAN_PARA='QBUNCH', S_MIN=0.5, S_MAX=2, S_NUMB=4\n"
                  "  FOM(1)='mean energy', FOM(2)='charge'\n/\n"
                  "&WAKE\n  LWAKE=T\n  WK_TYPE(1)='Monopole_Method_F', WK_FILENAME(1)='c.wak', WK_Z(1)=0.5\n"
                  "  WK_N_BIN(1)=100, WK_SUB(1)=1, WK_IP_METHOD(1)=2, WK_SMOOTH(1)=0.5\n/\n");
  const e2e::Result r = e2e::run(VORIX_BIN, {"wake"}, dir, {}, 240);
  ASSERT_EQ(r.status, 0) << r.output;
  const Rows rows = scan_rows(dir / "wake.Scan.003");
  ASSERT_EQ(rows.size(), 4u) << r.output;
  const double e0 = (std::sqrt(1 + bg * bg) - 1) * m_e;  // [eV]
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double q = 0.5 + 0.5 * i;  // [nC]
    EXPECT_NEAR(rows[i][0], q, 1e-8);
    EXPECT_NEAR(std::abs(rows[i][3]), q, 1e-6 * q);
    const double loss = q * 1e-9 / (2 * 1e-12);  // [eV]
    EXPECT_NEAR(rows[i][2] * 1e6, e0 - loss, 2.0) << i;
  }
}

// ------------------------------------------------------- runs of the deck

// A nine-cell cavity and, behind it, a dipole given by its bending radius:
// its field follows from the momentum of the first particle that enters it,
// which the cavity phase decides.
std::string cavity_deck(const std::string& scan, double phi) {
  char cav[200];
  std::snprintf(cav, sizeof cav, "  FILE_EFIELD(1)='cos9.dat', NUE(1)=1.3, MAXE(1)=30.0, PHI(1)=%.1f, C_POS(1)=0.0\n",
                phi);
  return "&NEWRUN\n  Head='cavity and dipole'\n  RUN=1\n  Distribution='b.ini'\n  Auto_Phase=F\n"
         "  Track_All=T\n  H_max=0.002\n  Max_step=1000000\n/\n"
         "&OUTPUT\n  ZSTART=0.0, ZSTOP=2.0, Zemit=20\n  EmitS=T\n/\n&CHARGE\n  LSPCH=F\n/\n"
         "&SCAN\n  LSCAN=T\n" + scan +
         "  FOM(1)='hor offset', FOM(2)='mean energy', FOM(3)='hor spot', FOM(4)='hor angle'\n/\n"
         "&CAVITY\n  LEFIELD=T\n" + cav + "/\n"
         "&DIPOLE\n  LDIPOLE=T\n  D_Type(1)='horizontal'\n"
         "  D1(1)=(-0.15,1.2), D2(1)=(0.15,1.2), D3(1)=(-0.15,1.7), D4(1)=(0.15,1.7)\n"
         "  D_Gap(1,1)=0.05, D_Gap(2,1)=0.05, D_radius(1)=2.0\n/\n";
}

void write_cavity_case(const fs::path& dir, const std::string& deck) {
  e2e::write_file(dir / "cav.in", deck);
  e2e::write_file(dir / "cos9.dat", cosine_table(1.3, 9, 900));
  e2e::write_file(dir / "b.ini",
                  "0 0 0 0 0 5.0e6 0 -1e-4 1 5\n"
                  "1e-3 0 0 0 0 0 0 -1e-4 1 5\n"
                  "-1e-3 0 0 0 0 0 0 -1e-4 1 5\n"
                  "0 1e-3 1e-4 0 0 2e4 0 -1e-4 1 5\n"
                  "0 -1e-3 -1e-4 0 0 -2e4 0 -1e-4 1 5\n");
}

// Runs `deck(scan, value)` as a scan of `para` over lo, (lo + hi) / 2 and hi
// in the folder `name`, and the same deck once per value with the value
// given ("S_NUMB" 1 runs it once and writes its row): every row of the scan
// must be the row of its single run.  Returns the single runs' rows.
Rows scan_rows_are_single_runs(const std::string& name, std::string (*deck)(const std::string&, double),
                               const std::string& para, double lo, double hi) {
  const fs::path dir = e2e::scratch_dir(name);
  char scan[160];
  std::snprintf(scan, sizeof scan, "  SCAN_PARA='%s', S_MIN=%g, S_MAX=%g, S_NUMB=3\n", para.c_str(), lo, hi);
  write_cavity_case(dir, deck(scan, lo));
  const e2e::Result r = e2e::run(VORIX_BIN, {"cav"}, dir);
  EXPECT_EQ(r.status, 0) << r.output;
  std::vector<std::string> rows;
  std::istringstream in(e2e::read_file(dir / "cav.Scan.001"));
  for (std::string l; std::getline(in, l);) rows.push_back(l);
  EXPECT_EQ(rows.size(), 3u) << r.output;
  Rows single;
  for (std::size_t k = 0; k < 3 && k < rows.size(); ++k) {
    const double value = lo + (hi - lo) / 2 * static_cast<double>(k);
    const fs::path one = e2e::scratch_dir(name + "_" + std::to_string(k));
    write_cavity_case(one, deck("  SCAN_PARA='" + para + "', S_NUMB=1\n", value));
    const e2e::Result s = e2e::run(VORIX_BIN, {"cav"}, one);
    EXPECT_EQ(s.status, 0) << s.output;
    const std::string row = e2e::read_file(one / "cav.Scan.001");
    EXPECT_EQ(rows[k] + "\n", row) << k;
    std::istringstream cols(row);
    std::vector<double> v;
    for (double x; cols >> x;) v.push_back(x);
    EXPECT_EQ(v.size(), 12u);
    EXPECT_NEAR(v.empty() ? 0.0 : v[0], value, 1e-6);
    single.push_back(v);
  }
  return single;
}

TEST(VorixScan, ARunOfTheScanIsTheRunOfTheDeck) {
  const Rows rows = scan_rows_are_single_runs("scan_phases", cavity_deck, "PHI(1)", 0, 40);
  ASSERT_EQ(rows.size(), 3u);
  // The runs differ: the phases give different energies, and so different
  // bends in the dipole.
  EXPECT_NE(rows[0][3], rows[1][3]);
  EXPECT_NE(rows[1][3], rows[2][3]);
}

// The nine-cell cavity as the member of a group tilted by 10 mrad about
// z = 0.5 m: the group moves it sideways by 0.01 (z_centre - 0.5) and brings
// it towards the pivot.  A scan of its "C_POS" runs each value as the deck
// with that value does, the member standing where the group puts it.
std::string group_deck(const std::string& scan, double c_pos) {
  char cav[200];
  std::snprintf(cav, sizeof cav, "  FILE_EFIELD(1)='cos9.dat', NUE(1)=1.3, MAXE(1)=30.0, PHI(1)=0.0, C_POS(1)=%.2f\n",
                c_pos);
  return "&NEWRUN\n  Head='cavity in a tilted group'\n  RUN=1\n  Distribution='b.ini'\n  Auto_Phase=F\n"
         "  Track_All=T\n  H_max=0.002\n  Max_step=1000000\n/\n"
         "&OUTPUT\n  ZSTART=0.0, ZSTOP=1.6, Zemit=20\n  EmitS=T\n/\n&CHARGE\n  LSPCH=F\n/\n"
         "&SCAN\n  LSCAN=T\n" + scan +
         "  FOM(1)='hor offset', FOM(2)='mean energy', FOM(3)='hor spot', FOM(4)='hor angle'\n/\n"
         "&MODULES\n  LMODULE=T\n  MODULE(1,1)='CAVITY(1)', MOD_XROT(1)=0.01, MOD_ZPOS(1)=0.5\n/\n"
         "&CAVITY\n  LEFIELD=T\n" + cav + "/\n";
}

TEST(VorixScan, AScannedMemberOfATiltedGroupStandsWhereTheGroupPutsIt) {
  const Rows rows = scan_rows_are_single_runs("scan_group_member", group_deck, "C_POS(1)", 0, 0.4);
  ASSERT_EQ(rows.size(), 3u);
  // The member moves with its place: the bunch leaves with other offsets.
  EXPECT_NE(rows[0][2], rows[1][2]);
  EXPECT_NE(rows[1][2], rows[2][2]);
}

// A tapered structure at the speed of light from z = 0.05 m (half a wave
// length): the reference electron of 1 GeV/c from z = 0, t = 0 meets the
// forward wave at the phase "PHI(1)" + omega 0.05 m / c = "PHI(1)" + 180 deg,
// which slips by omega z (1/beta_e - 1)/c, 5e-4 deg by the end at 1.05 m.
// The figure of merit "phi end" of each run is that phase at the end, also
// when a bunch follows whose particles 1 mm ahead and behind the reference
// meet the wave 3.6 deg away from it.
TEST(VorixScan, TaperedStructurePhaseIsTheFigureOfMerit) {
  for (const char* track_all : {"F", "T"}) {
    SCOPED_TRACE(track_all);
    const fs::path dir = e2e::scratch_dir(std::string("scan_taper_") + track_all);
    e2e::write_file(dir / "taper.in",
                    std::string("&NEWRUN\n  Head='taper phase scan'\n  RUN=1\n  Distribution='t.ini'\n  Auto_Phase=F\n"
                                "  Track_All=") +
                        track_all +
                        "\n  H_max=0.002\n  Max_step=100000\n/\n"
                        "&OUTPUT\n  ZSTART=0.0, ZSTOP=1.2\n/\n&CHARGE\n  LSPCH=F\n/\n"
                        "&SCAN\n  LSCAN=T, SCAN_PARA='PHI(1)', S_MIN=10, S_MAX=70, S_NUMB=3\n  FOM(1)='phi end'\n/\n"
                        "&CAVITY\n  LEFIELD=T\n"
                        "  FILE_EFIELD(1)='TAPER_c.dat', NUE(1)=2.99792458, MAXE(1)=20.0, PHI(1)=0.0, C_POS(1)=0.05\n/\n");
    std::string table;
    for (int k = 0; k <= 10; ++k) table += std::to_string(0.1 * k) + " 1.0 1.0 0.0\n";
    e2e::write_file(dir / "TAPER_c.dat", table);
    e2e::write_file(dir / "t.ini",
                    "0 0 0 0 0 1.0e9 0 -1e-4 1 5\n0 0 1e-3 0 0 0 0 -1e-4 1 5\n0 0 -1e-3 0 0 0 0 -1e-4 1 5\n");
    const e2e::Result r = e2e::run(VORIX_BIN, {"taper"}, dir);
    ASSERT_EQ(r.status, 0) << r.output;
    const Rows rows = scan_rows(dir / "taper.Scan.001");
    ASSERT_EQ(rows.size(), 3u) << r.output;
    const double g = std::sqrt(1 + 1e18 / (m_e * m_e)), slip = 1 / std::sqrt(1 - 1 / (g * g)) - 1;
    const double k0 = 2 * 3.14159265358979 * 2.99792458 / c_light;  // [1/m]
    const double shift = (k0 * 0.05 + k0 * 1.05 * slip) * 180 / 3.14159265358979;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      EXPECT_NEAR(rows[k][0], 10 + 30.0 * k, 1e-9);
      EXPECT_NEAR(rows[k][2], rows[k][0] + shift, 5e-5) << k;
    }
  }
}

}  // namespace
