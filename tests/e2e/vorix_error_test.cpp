// Error studies run by the real vorix program: the passes of a drift deck
// with random bunch errors, the error table and label file that the &ERROR
// switches ask for, the deck echo with the errors and the stops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "beam_tables.h"
#include "number_rows.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

using e2e::write_drift_bunch;
using Rows = std::vector<std::vector<double>>;

// The rows of an error table: twelve fields of 14 characters.
Rows error_rows(const fs::path& p) { return e2e::table_rows(p, 12, 14); }

// A drift of 0.2 m in few steps.  `newrun` and `output` add keywords,
// `groups` stands between &OUTPUT and &CHARGE (&SCAN, &ERROR and copies).
std::string drift_deck(const std::string& newrun, const std::string& groups, const std::string& output = "") {
  return "&NEWRUN\n  Head='drift errors'\n  Distribution='drift.ini'\n  Auto_Phase=F\n  Track_All=T\n"
         "  H_max=0.02\n  XOFF=0.5\n" +
         newrun + "/\n&OUTPUT\n  ZSTART=0.0, ZSTOP=0.2, Zemit=2\n  EmitS=T\n" + output + "/\n" + groups +
         "&CHARGE\n  LSPCH=F\n/\n";
}

// The files in dir, without the ones every run leaves (captured output).
std::set<std::string> files_in(const fs::path& dir) {
  std::set<std::string> s;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename() != ".stdout") s.insert(e.path().filename().string());
  return s;
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// A cut Gaussian of unit width keeps the variance 1 - 2c phi(c)/(2 Phi(c) - 1).
double cut_rms(double width, double c) {
  const double phi = std::exp(-0.5 * c * c) / std::sqrt(2 * M_PI);
  const double two_big_phi_minus_1 = std::erf(c / std::sqrt(2.0));
  return width * std::sqrt(1 - 2 * c * phi / two_big_phi_minus_1);
}

// "XOFF" 0.5 mm with "ERR_XOFF" 0.1 mm cut at 3 over 400 passes: the offset
// of a parallel bunch stays over the drift, so column 3 of the error table
// is the drawn offset.  Mean and rms within three standard errors.
TEST(VorixError, OffsetErrorsOverFourHundredPasses) {
  const fs::path dir = e2e::scratch_dir("error_xoff_400");
  write_drift_bunch(dir / "drift.ini");
  const int n = 400;
  e2e::write_file(dir / "d.in", drift_deck("  NLOOP=400\n", "&ERROR\n  LOOP=T, LERROR=T, ERRORS=T\n"
                                                             "  ERR_XOFF=0.1, ERR_CUTOFF=3\n  FOM(1)='hor offset'\n/\n"));
  const e2e::Result r = e2e::run(VORIX_BIN, {"d"}, dir, {}, 120);
  ASSERT_EQ(r.status, 0) << r.output.substr(r.output.size() > 3000 ? r.output.size() - 3000 : 0);
  const Rows rows = error_rows(dir / "d.Error.001");
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(n));
  double s = 0, s2 = 0;
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(rows[i][0], i + 1);
    EXPECT_NEAR(rows[i][1], 0.2, 1e-3);
    EXPECT_LE(std::abs(rows[i][2] - 0.5), 0.3 + 1e-6) << "beyond the cut";
    s += rows[i][2];
    s2 += rows[i][2] * rows[i][2];
  }
  const double mean = s / n, rms = std::sqrt(s2 / n - mean * mean);
  EXPECT_NEAR(mean, 0.5, 0.015);
  const double expected = cut_rms(0.1, 3.0);
  EXPECT_NEAR(expected, 0.09866, 1e-5);
  EXPECT_NEAR(rms, expected, 0.11 * expected);
}

// The &ERROR switches and the run number decide which files a study writes.
TEST(VorixError, SwitchesDecideTheFilesAndRows) {
  struct Case {
    const char* what;
    std::string newrun, groups, output;
    std::set<std::string> files;  // besides d.in and drift.ini
    std::string table;            // the error table, "" for none
    std::vector<double> runs;     // column 1 of its rows
    std::size_t warnings;         // "Mixing of SCAN and ERROR" lines
  };
  const std::string fom = "  FOM(1)='hor offset'\n";
  const std::string three = "  RUN=7, NLOOP=3\n";
  // A scan in the first of three passes only.
  const std::string scan_first =
      "&SCAN\n  LOOP=T, LSCAN=T, SCAN_PARA='H_MAX', S_MIN=0.02, S_MAX=0.02, S_NUMB=1\n" + fom +
      "/\n&SCAN\n  LSCAN=F\n/\n&SCAN\n  LSCAN=F\n/\n";
  const Case cases[] = {
      {"errors without the table", "", "&ERROR\n  LERROR=T\n  ERR_XOFF=0.1\n" + fom + "/\n", "",
       {"NORRAN"}, "", {}, 0},
      {"the table and the label file only", three, "&ERROR\n  LOOP=T, LERROR=T, ERRORS=T\n  ERR_XOFF=0.1\n" + fom + "/\n", "",
       {"NORRAN", "d.Error.007", "d.lab-E.007"}, "d.Error.007", {7, 8, 9}, 0},
      {"output on", "", "&ERROR\n  LERROR=T, ERRORS=T, SUPPRESS_OUTPUT=F\n" + fom + "/\n", "",
       {"NORRAN", "d.Error.001", "d.lab-E.001", "d.Log.001", "d.Xemit.001", "d.Yemit.001", "d.Zemit.001"},
       "d.Error.001", {1}, 0},
      {"no &ERROR", "", "", "", {"d.Log.001", "d.Xemit.001", "d.Yemit.001", "d.Zemit.001"}, "", {}, 0},
      {"the first read with both switches opens the table", three,
       scan_first + "&ERROR\n  LERROR=T, ERRORS=T\n  ERR_XOFF=0.1\n" + fom + "/\n", "",
       {"NORRAN", "d.Scan.007", "d.lab.007", "d.Log.007", "d.Error.008", "d.lab-E.008"}, "d.Error.008", {8, 9}, 1},
      {"a scan keeps its figures of merit", "  NLOOP=2\n",
       "&SCAN\n  LOOP=T, LSCAN=T, SCAN_PARA='H_MAX', S_MIN=0.02, S_MAX=0.02, S_NUMB=1\n" + fom +
           "/\n&SCAN\n/\n&ERROR\n  LERROR=T, ERRORS=T\n  ERR_XOFF=0.1\n  FOM(1)='ver offset'\n/\n",
       "", {"NORRAN", "d.Scan.001", "d.Scan.002", "d.lab.001", "d.lab.002", "d.Log.001", "d.Log.002"}, "", {}, 2},
      {"a run number of four digits", "  RUN=1000\n", "&ERROR\n  LERROR=T, ERRORS=T, LOG_ERROR=T\n" + fom + "/\n",
       "", {"NORRAN", "d.Error.1000", "d.lab-E.1000", "d_E.Log.1000"}, "d.Error.1000", {1000}, 0},
  };
  for (const Case& c : cases) {
    const fs::path dir = e2e::scratch_dir("error_switches");
    write_drift_bunch(dir / "drift.ini");
    e2e::write_file(dir / "d.in", drift_deck(c.newrun, c.groups, c.output));
    const e2e::Result r = e2e::run(VORIX_BIN, {"d"}, dir);
    ASSERT_EQ(r.status, 0) << c.what << "\n" << r.output;
    std::set<std::string> want = c.files;
    want.insert("d.in");
    want.insert("drift.ini");
    EXPECT_EQ(files_in(dir), want) << c.what;
    EXPECT_EQ(count_of(r.output, "WARNING: Mixing of SCAN and ERROR, FOM parameters set to SCAN"), c.warnings)
        << c.what;
    if (c.table.empty()) continue;
    const Rows rows = error_rows(dir / c.table);
    ASSERT_EQ(rows.size(), c.runs.size()) << c.what;
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i][0], c.runs[i]) << c.what;
    EXPECT_NE(r.output.find("     Error results saved to file            : " + c.table), std::string::npos)
        << c.what << "\n" << r.output;
  }
}

// In a scan the errors are still drawn: the scan row holds the drawn offset.
TEST(VorixError, ScanRunsDrawTheBunchErrors) {
  const fs::path dir = e2e::scratch_dir("error_scan");
  write_drift_bunch(dir / "drift.ini");
  e2e::write_file(dir / "d.in",
                  drift_deck("", "&SCAN\n  LSCAN=T, SCAN_PARA='H_MAX', S_MIN=0.02, S_MAX=0.04, S_NUMB=2\n"
                                 "  FOM(1)='hor offset'\n/\n&ERROR\n  LERROR=T\n  ERR_XOFF=0.1\n/\n"));
  const e2e::Result r = e2e::run(VORIX_BIN, {"d"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  std::istringstream in(e2e::read_file(dir / "d.Scan.001"));
  std::vector<double> offsets;
  for (std::string l; std::getline(in, l);) {
    std::istringstream cols(l);
    double v[3];
    cols >> v[0] >> v[1] >> v[2];
    offsets.push_back(v[2]);
  }
  ASSERT_EQ(offsets.size(), 2u);
  for (double x : offsets) {
    EXPECT_NE(x, 0.5);
    EXPECT_LE(std::abs(x - 0.5), 0.3 + 1e-6);
  }
  EXPECT_NE(offsets[0], offsets[1]) << "every scan run reads the particle file and draws anew";
}

// "LEXTEND" appends the rows of a new program run to the table; without it
// the table is rewritten.
TEST(VorixError, ExtendAppendsOtherwiseTheTableIsRewritten) {
  for (bool extend : {true, false}) {
    const fs::path dir = e2e::scratch_dir("error_extend");
    write_drift_bunch(dir / "drift.ini");
    e2e::write_file(dir / "d.in", drift_deck("", std::string("&ERROR\n  LERROR=T, ERRORS=T\n  ERR_XOFF=0.1\n") +
                                                     (extend ? "  LEXTEND=T\n" : "") + "  FOM(1)='hor offset'\n/\n"));
    for (int run = 1; run <= 2; ++run) ASSERT_EQ(e2e::run(VORIX_BIN, {"d"}, dir).status, 0);
    const Rows rows = error_rows(dir / "d.Error.001");
    ASSERT_EQ(rows.size(), extend ? 2u : 1u) << extend;
    // The seed file carries the generator on: the second run draws other errors.
    if (extend) {
      EXPECT_NE(rows[0][2], rows[1][2]);
    }
  }
}

// The stops and failures of a study end the run with status 1.
TEST(VorixError, FaultsEndWithStatusOne) {
  struct Case {
    const char* what;
    std::string groups, newrun;
    const char* message;
  } cases[] = {
      {"cut of zero", "&ERROR\n  LERROR=T\n  ERR_CUTOFF=0\n/\n", "",
       "Error: ERR_CUTOFF =    0.000     must be positive for the error study (LERROR)"},
      {"cut below zero", "&ERROR\n  LERROR=T\n  ERR_CUTOFF=-2\n/\n", "",
       "Error: ERR_CUTOFF =   -2.000     must be positive for the error study (LERROR)"},
      {"echo over the particle file", "&ERROR\n  LERROR=T, LOG_ERROR=T\n/\n", "  Distribution='d_E.Log.001'\n",
       "is the input file d_E.Log.001"},
  };
  for (const Case& c : cases) {
    const fs::path dir = e2e::scratch_dir("error_faults");
    write_drift_bunch(dir / "drift.ini");
    write_drift_bunch(dir / "d_E.Log.001");
    const std::string bunch = e2e::read_file(dir / "d_E.Log.001");
    e2e::write_file(dir / "d.in", drift_deck(c.newrun, c.groups));
    const e2e::Result r = e2e::run(VORIX_BIN, {"d"}, dir);
    EXPECT_EQ(r.status, 1) << c.what << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << "\n" << r.output;
    EXPECT_EQ(e2e::read_file(dir / "d_E.Log.001"), bunch) << c.what;
    EXPECT_FALSE(fs::exists(dir / "d.Error.001")) << c.what;
  }
}

// The values of a namelist item and its continuation lines in an echo.
std::vector<double> echo_values(const std::string& echo, const std::string& name) {
  std::vector<double> v;
  const std::size_t at = echo.find("\n " + name + "=");
  if (at == std::string::npos) return v;
  std::size_t end = echo.find('\n', at + 1);
  while (echo.compare(end, 3, "\n  ") == 0) end = echo.find('\n', end + 1);
  std::string text = echo.substr(at + name.size() + 3, end - at - name.size() - 3);
  for (char& ch : text)
    if (ch == '\n') ch = ',';
  std::istringstream in(text);
  for (std::string t; std::getline(in, t, ',');) {
    if (t.find_first_not_of(' ') == std::string::npos) continue;
    const auto star = t.find('*');
    const int count = star == std::string::npos ? 1 : std::stoi(t.substr(0, star));
    for (int k = 0; k < count; ++k) v.push_back(std::stod(star == std::string::npos ? t : t.substr(star + 1)));
  }
  return v;
}

// An auto-phased cavity at 10 degree with a phase error, behind a common
// phase of 5 degree: the echo shows the deck phase with its error, 10 + w g
// degree (the same g for the same seed, whatever the width), not the working
// phase, and the common phase as given; the aperture radius stands in mm.
TEST(VorixError, EchoShowsThePerturbedDeckPhase) {
  std::vector<double> phi1;
  for (double width : {1.0, 2.0}) {
    const fs::path dir = e2e::scratch_dir("error_echo");
    write_drift_bunch(dir / "drift.ini");
    e2e::write_file(dir / "cos9.dat", e2e::cosine_table(1.3, 9, 900));
    e2e::write_file(dir / "NORRAN", "4711\n");
    std::string d = drift_deck("", "&ERROR\n  LERROR=T, LOG_ERROR=T\n  ERR_PHI(1)=" + std::to_string(width) + "\n/\n");
    d.replace(d.find("Auto_Phase=F"), 12, "Auto_Phase=T");
    d += "&APERTURE\n  LAPERT=T\n  FILE_APERTURE(1)='RAD', AP_R(1)=20.0, AP_Z1(1)=0.0, AP_Z2(1)=0.2\n/\n"
         "&CAVITY\n  LEFIELD=T\n  FILE_EFIELD(1)='cos9.dat', NUE(1)=1.3, MAXE(1)=10.0, PHI(0)=5.0, PHI(1)=10.0, C_POS(1)=0.0\n/\n";
    e2e::write_file(dir / "d.in", d);
    const e2e::Result r = e2e::run(VORIX_BIN, {"d"}, dir);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string echo = e2e::read_file(dir / "d_E.Log.001");
    const std::vector<double> phi = echo_values(echo, "PHI"), ap_r = echo_values(echo, "AP_R");
    ASSERT_EQ(phi.size(), 501u) << echo;
    ASSERT_EQ(ap_r.size(), 500u) << echo;
    EXPECT_EQ(phi[0], 5.0);
    EXPECT_NE(phi[1], 10.0);
    EXPECT_LE(std::abs(phi[1] - 10), 3 * width + 1e-9);
    EXPECT_NEAR(ap_r[0], 20.0, 1e-12);
    if (phi1.empty()) {
      phi1 = phi;
    } else {
      EXPECT_NEAR(phi[1] - 10, 2 * (phi1[1] - 10), 1e-9);
    }
  }
}

// A row that cannot be written is reported and the run ends with status 1;
// the tables are still closed.
TEST(VorixError, FailedRowWriteIsReported) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const fs::path dir = e2e::scratch_dir("error_full");
  write_drift_bunch(dir / "drift.ini");
  fs::create_symlink("/dev/full", dir / "d.Error.001");
  e2e::write_file(dir / "d.in", drift_deck("", "&ERROR\n  LERROR=T, ERRORS=T\n  FOM(1)='hor offset'\n/\n"));
  const e2e::Result r = e2e::run(VORIX_BIN, {"d"}, dir);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("\n          Error writing error data\n          Program stops\n"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("Goodbye."), std::string::npos) << r.output;
}

#ifdef VORIX_MPI_BIN
// Two processes draw the same errors as the serial run, and the master alone
// writes the table, the label file and the echoes: the files are those of
// the serial run byte for byte.
TEST(VorixError, TwoProcessesWriteTheSerialFiles) {
  const std::string deck = drift_deck("  RUN=7, NLOOP=3\n", "&ERROR\n  LOOP=T, LERROR=T, ERRORS=T, LOG_ERROR=T\n"
                                                        "  ERR_XOFF=0.1, ERR_QBUNCH=0.0001\n  FOM(1)='hor offset'\n"
                                                        "  FOM(2)='charge'\n/\n");
  const fs::path serial = e2e::scratch_dir("error_serial"), dir = e2e::scratch_dir("error_mpich");
  for (const fs::path& d : {serial, dir}) {
    write_drift_bunch(d / "drift.ini");
    e2e::write_file(d / "d.in", deck);
  }
  ASSERT_EQ(e2e::run(VORIX_BIN, {"d"}, serial).status, 0);
  const e2e::Result r = e2e::run(MPIRUN_MPICH, {"-n", "2", VORIX_MPI_BIN, "d"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(files_in(dir), files_in(serial));
  for (const char* f : {"d.Error.007", "d.lab-E.007", "d_E.Log.007", "d_E.Log.008", "d_E.Log.009"})
    EXPECT_EQ(e2e::read_file(dir / f), e2e::read_file(serial / f)) << f;
  EXPECT_EQ(count_of(r.output, "Error results saved to file"), 1u) << r.output;
}
#endif

}  // namespace
