#include "vorix/study/scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../deck/particle_files.h"
#include "vorix/core/c_aperture.h"
#include "vorix/core/cavity.h"
#include "vorix/core/contrl.h"
#include "vorix/core/dipole.h"
#include "vorix/core/emitt.h"
#include "vorix/core/fnames.h"
#include "vorix/core/input.h"
#include "vorix/core/quad.h"
#include "vorix/core/scan_mod.h"
#include "vorix/core/scanning.h"
#include "vorix/core/stop.h"
#include "vorix/core/units.h"
#include "vorix/core/wakefield.h"
#include "fortio/format.h"
#include "vorix/core/zdump.h"
#include "vorix/deck/deck_reader.h"
#include "vorix/deck/keywords.h"
#include "vorix/diag/output_files.h"
#include "vorix/core/bunch.h"
#include "vorix/core/grid.h"
#include "vorix/run/step_control.h"

namespace vorix {
namespace {

using test::lines_of;

std::string pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

// The rows of the scan table on disk: the twelve numbers of each.
std::vector<std::vector<double>> scan_rows(const std::string& path) {
  std::vector<std::vector<double>> rows;
  for (const std::string& l : lines_of(path)) {
    std::istringstream in(l);
    std::vector<double> r;
    for (double v; in >> v;) r.push_back(v);
    rows.push_back(r);
  }
  return rows;
}

// Runs f and returns its screen output; *stopped tells whether the run
// stopped.
std::string captured(const std::function<void()>& f, bool* stopped) {
  ::testing::internal::CaptureStdout();
  *stopped = false;
  try {
    f();
  } catch (const ProgramStop&) {
    *stopped = true;
  }
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

// Every element kind switched on and the name of the scan; runs ini_scan and
// returns its screen output; *stopped tells whether the run stopped.
std::string set_up(const std::string& para, int s_numb, bool* stopped) {
  scanning.scan_para = pad(para, 40);
  scanning.s_numb = s_numb;
  fnames.base_name = pad("sc", 150);
  return captured(ini_scan, stopped);
}

void all_kinds_on() {
  Contrl& c = contrl;
  c.lscan = c.lapert = c.lefield = c.lbfield = c.lquad = c.lmodule = c.ldipole = c.llaser = true;
  for (int i = 1; i <= 10; ++i) scanning.fom(i) = pad("?", 40);
}

class ScanSetUp : public test::InScratchFolder {};

// Every parameter of the table is found with its number, binds the deck
// entry of its keyword (the cavity phase in rad) and writes its labels.  The
// deck's values run once, so the row's scan value is the entry in deck units.
TEST_F(ScanSetUp, EveryParameterBindsTheEntryOfItsKeyword) {
  const Group groups[] = {Group::newrun, Group::charge, Group::modules, Group::aperture,
                          Group::cavity, Group::laser,  Group::solenoid, Group::quadrupole, Group::dipole};
  int n_rows = 0;
  for (const ScanParameter& p : scan_parameters()) {
    ++n_rows;
    reset_state();
    all_kinds_on();
    const std::string name = p.name;
    // A "TE_" cavity picks the second "MAXE" row.
    cavity.l_te(3) = p.te == 1;
    const DeckKeyword* k = nullptr;
    for (Group g : groups)
      if (k == nullptr) k = find_keyword(g, name);
    ASSERT_NE(k, nullptr) << name;
    double* entry = nullptr;
    if (name == "PHI")
      entry = &cavity.phi_deck(3);
    else if (k->rank == 0)
      entry = &k->real();
    else if (k->rank == 1)
      entry = &k->real(k->offset(3));
    else
      entry = &k->real(k->offset(2, 3));
    *entry = 0.625 * p.norm;
    bool stopped = false;
    const std::string out = set_up(p.taper ? name + "(2,3)" : name + "(3)", 1, &stopped);
    ASSERT_FALSE(stopped) << name << out;
    EXPECT_EQ(scan_mod.set_point, entry) << name;
    EXPECT_EQ(scan_mod.elem, p.kind) << name;
    EXPECT_DOUBLE_EQ(scan_mod.set_value, 0.625) << name;
    const std::string description =
        std::string(p.description) + (p.indexed ? (p.taper ? "(2,3)" : "3") : "");
    EXPECT_NE(out.find("     Scanning " + pad(description, 80)), std::string::npos) << name << out;
    const auto lab = lines_of("sc.lab.000");
    ASSERT_EQ(lab.size(), 33u) << name;
    EXPECT_EQ(lab[0], pad(p.x_label, 80)) << name;
    EXPECT_EQ(lab[32], pad(R"(\fiEnd of run position vs. )" + description, 80)) << name;
    close_all_units();
  }
  EXPECT_EQ(n_rows, 93);
}

TEST_F(ScanSetUp, NamesNumbersAndLabels) {
  struct Case {
    const char* para;
    double* entry;
    int jj, j1;
    const char* x_label;
    const char* description;
  } cases[] = {
      {"c_xoff(3)", &cavity.c_xoff(3), 3, 0, R"(\fioffset m)", "horizontal offset of cavity no. 3"},
      {"P_TAPER_U(2,7)", &cavity.p_taper_u(2, 7), 7, 2, R"(g m\u-1)", "Taper parameter(2,7)"},
      {"Q_GRAD", &quad.q_grad(1), 1, 0, R"(\fiquadrupole gradient  T/m)", "gradient of quadrupole (group) no. "},
      {"phi(0)", &cavity.phi_deck(0), 0, 0, R"(\fiphase deg)", "phase of cavity no. 0"},
  };
  for (const Case& c : cases) {
    reset_state();
    all_kinds_on();
    bool stopped = false;
    const std::string out = set_up(c.para, 1, &stopped);
    ASSERT_FALSE(stopped) << c.para << out;
    EXPECT_EQ(scan_mod.set_point, c.entry) << c.para;
    EXPECT_EQ(scan_mod.jj, c.jj) << c.para;
    if (c.j1 != 0) { EXPECT_EQ(scan_mod.j1, c.j1) << c.para; }
    const auto lab = lines_of("sc.lab.000");
    ASSERT_EQ(lab.size(), 33u);
    EXPECT_EQ(lab[0], pad(c.x_label, 80)) << c.para;
    EXPECT_EQ(lab[2], pad(std::string(R"(\fino entry )"), 80)) << c.para;
    EXPECT_EQ(lab[32], pad(std::string(R"(\fiEnd of run position vs. )") + c.description, 80)) << c.para;
    close_all_units();
  }
  // "MAXE" of a cavity whose field file begins with "TE_" scans its Bz.
  reset_state();
  all_kinds_on();
  cavity.l_te(4) = true;
  bool stopped = false;
  const std::string out = set_up("MAXE(4)", 1, &stopped);
  ASSERT_FALSE(stopped) << out;
  EXPECT_NE(out.find("Scanning field of cavity no. 4"), std::string::npos) << out;
  EXPECT_EQ(lines_of("sc.lab.000")[0], pad(R"(\fiBz-field T)", 80));
}

TEST_F(ScanSetUp, SwitchedOffKindsAndBadNamesStop) {
  struct Case {
    const char* para;
    bool Contrl::*off;  // the switch turned off, or nullptr
    std::string text;   // what the screen shows
    bool program_stops; // a "Program stops" line follows
  } cases[] = {
      {"A_POS(2)", &Contrl::lapert, "\n          ERROR: Restart with LApert = .TRUE.\n", false},
      {"NUE(2)", &Contrl::lefield, "\n          ERROR: Restart with LEfield = .TRUE.\n", false},
      {"MAXB(2)", &Contrl::lbfield, "\n          ERROR: Restart with LBfield = .TRUE.\n", false},
      {"Q_K(2)", &Contrl::lquad, "\n          ERROR: Restart with LQuad = .TRUE.\n", false},
      {"MOD_XOFF(2)", &Contrl::lmodule, "\n          ERROR: Restart with LModule = .TRUE.\n", false},
      {"temperature", nullptr, "          No match for scanning parameter:  " + pad("TEMPERATURE", 24) + "\n", true},
      {"c_xoff(501)", nullptr, "SCAN_PARA = c_xoff(501): element number 501 lies outside 1 to 500", true},
      {"MAXB(71)", nullptr, "element number 71 lies outside 1 to 70", true},
      {"L_PHI(11)", nullptr, "element number 11 lies outside 1 to 10", true},
      {"MOD_XOFF(51)", nullptr, "element number 51 lies outside 1 to 50", true},
      {"D_XOFF(0)", nullptr, "element number 0 lies outside 1 to 500", true},
      {"P_TAPER_D(5,1)", nullptr, "taper index 5 lies outside 1 to 4", true},
      {"C_POS(x)", nullptr, "SCAN_PARA = C_POS(x): no element number can be read from \"x\"", true},
      {"C_POS(3", nullptr, "SCAN_PARA = C_POS(3: the closing \")\" is missing", true},
  };
  for (const Case& c : cases) {
    reset_state();
    all_kinds_on();
    if (c.off != nullptr) contrl.*c.off = false;
    bool stopped = false;
    const std::string out = set_up(c.para, 3, &stopped);
    EXPECT_TRUE(stopped) << c.para;
    EXPECT_NE(out.find(c.text), std::string::npos) << c.para << "\n" << out;
    EXPECT_EQ(out.find("Program stops") != std::string::npos, c.program_stops) << c.para << out;
    close_all_units();
  }
}

// A scan of a bunch parameter driven by a figure of merit that the test
// computes from the scan value, as a run would produce it.
struct Sequence {
  std::vector<double> values;  // scan value of each row
  std::vector<int> runs;       // run number of each row
  bool rows_on_disk = true;    // after every set_scan the rows so far are in the file
};

Sequence drive(std::function<double(double)> f, double s_min, double s_max, int n, int depth, bool o_min, bool o_max,
               bool o_match, double match = 0) {
  reset_state();
  all_kinds_on();
  Scanning& sc = scanning;
  sc.s_min = s_min;
  sc.s_max = s_max;
  sc.o_depth = depth;
  sc.o_min = o_min;
  sc.o_max = o_max;
  sc.o_match = o_match;
  sc.l_optimize = o_min || o_max || o_match;
  sc.match_value = match;
  sc.fom(1) = pad("hor offset", 40);
  input.run = 1;
  contrl.l_scan_first = true;
  bool stopped = false;
  const std::string out = set_up("xoff", n, &stopped);
  EXPECT_FALSE(stopped) << out;
  open_sav_file();
  Sequence s;
  ::testing::internal::CaptureStdout();
  for (int guard = 0; contrl.lscan && guard < 100; ++guard) {
    s.values.push_back(scan_mod.set_value);
    s.runs.push_back(input.run);
    EXPECT_EQ(input.xoff, scan_mod.set_value);  // the entry holds the value of the run
    emitt.xm_mm = f(scan_mod.set_value);
    set_scan();
    s.rows_on_disk = s.rows_on_disk && scan_rows("sc.Scan.001").size() == s.values.size();
  }
  std::fflush(stdout);
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(contrl.l_scan_end);
  const auto rows = scan_rows("sc.Scan.001");
  EXPECT_EQ(rows.size(), s.values.size());
  for (std::size_t i = 0; i < rows.size() && i < s.values.size(); ++i) {
    EXPECT_EQ(rows[i].size(), 12u);
    EXPECT_NEAR(rows[i][0], s.values[i], 1e-8 * std::abs(s.values[i]) + 1e-300);
    EXPECT_NEAR(rows[i][2], f(s.values[i]), 1e-8 * std::abs(f(s.values[i])) + 1e-300);
  }
  close_all_units();
  return s;
}

void expect_values(const Sequence& s, const std::vector<double>& want, double tol, const std::string& what) {
  ASSERT_EQ(s.values.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(s.values[i], want[i], tol) << what << " row " << i;
}

std::vector<int> runs_from(int first, int last, std::vector<int> skipped) {
  std::vector<int> r;
  for (int i = first; i <= last; ++i)
    if (std::find(skipped.begin(), skipped.end(), i) == skipped.end()) r.push_back(i);
  return r;
}

class ScanSteps : public test::InScratchFolder {};

TEST_F(ScanSteps, EqualStepsWithoutOptimisation) {
  const Sequence s = drive([](double v) { return v; }, 0, 1, 5, 3, false, false, false);
  expect_values(s, {0, 0.25, 0.5, 0.75, 1}, 1e-15, "plain");
  EXPECT_EQ(s.runs, runs_from(1, 5, {}));
  EXPECT_TRUE(s.rows_on_disk);
}

TEST_F(ScanSteps, RefinementTowardsATarget) {
  const Sequence s = drive([](double v) { return v; }, 0, 1, 5, 3, false, false, true, 0.37);
  expect_values(s,
                {0, 0.25, 0.5, 0.75, 1, 1 / 12.0, 2 / 12.0, 4 / 12.0, 5 / 12.0, 10 / 36.0, 11 / 36.0, 13 / 36.0,
                 14 / 36.0},
                1e-12, "match");
  EXPECT_EQ(s.runs, runs_from(1, 15, {8, 13}));
  EXPECT_TRUE(s.rows_on_disk);
  EXPECT_NEAR(scanning.s_max, 14 / 36.0, 1e-12);  // the scan ends at the last value of its last pass
}

TEST_F(ScanSteps, ExtensionBeyondTheLowerEndThenRefinement) {
  const Sequence s = drive([](double v) { return std::abs(1 + v / 2.6); }, -2, 2, 5, 2, true, false, false);
  expect_values(s, {-2, -1, 0, 1, 2, -3, -4, -11 / 3.0, -10 / 3.0, -8 / 3.0, -7 / 3.0}, 1e-12, "min");
  EXPECT_EQ(s.runs.back(), 12);
}

TEST_F(ScanSteps, MaximumEqualBestValuesAndDepthOne) {
  // The largest of -|v - 0.6| lies between 0.5 and 0.75: the refinement
  // around 0.5 finds 0.58333.
  Sequence s = drive([](double v) { return -std::abs(v - 0.6); }, 0, 1, 5, 2, false, true, false);
  expect_values(s, {0, 0.25, 0.5, 0.75, 1, 4 / 12.0, 5 / 12.0, 7 / 12.0, 8 / 12.0}, 1e-12, "max");
  // Two equal best values in a row: the refinement is centred between them.
  s = drive([](double v) { return std::abs(v - 0.5) < 1e-9 || std::abs(v - 0.75) < 1e-9 ? 0.0 : 1.0; }, 0, 1, 5, 2,
            true, false, false);
  const double c = 0.625, d = 0.5 / 6;
  expect_values(s, {0, 0.25, 0.5, 0.75, 1, c - 2 * d, c - d, c + d, c + 2 * d}, 1e-12, "tie");
  EXPECT_EQ(s.runs.back(), 10);
  // One pass only.
  s = drive([](double v) { return std::abs(v - 0.4); }, 0, 1, 5, 1, true, false, false);
  expect_values(s, {0, 0.25, 0.5, 0.75, 1}, 1e-15, "depth 1");
}

TEST_F(ScanSteps, TenExtensionsThenTheEnd) {
  const Sequence s = drive([](double v) { return v; }, 0, 1, 5, 2, true, false, false);
  std::vector<double> want = {0, 0.25, 0.5, 0.75, 1};
  for (int k = 1; k <= 10; ++k) want.push_back(-0.25 * k);
  expect_values(s, want, 1e-12, "extensions");
}

// A refinement skips only the value it is centred on, at any scale.
TEST_F(ScanSteps, RefinementSkipsTheCentreAtAnyScale) {
  for (double scale : {1e-13, 1e17}) {
    const Sequence s =
        drive([scale](double v) { return std::abs(v / scale - 1.37); }, scale, 2 * scale, 5, 2, true, false, false);
    const double c = 1.25 * scale, d = 0.5 * scale / 6;
    expect_values(s, {scale, 1.25 * scale, 1.5 * scale, 1.75 * scale, 2 * scale, c - 2 * d, c - d, c + d, c + 2 * d},
                  1e-12 * scale, "scale");
    EXPECT_EQ(s.runs.back(), 10);
  }
}

// "S_NUMB" of 1: the deck's values run once and their row is written.
TEST_F(ScanSteps, OneValueRunsTheDeckOnce) {
  all_kinds_on();
  contrl.emits = contrl.phases = true;
  input.xoff = 0.4;
  input.run = 1;
  contrl.l_scan_first = true;
  bool stopped = false;
  set_up("XOFF", 1, &stopped);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(input.xoff, 0.4);
  EXPECT_FALSE(contrl.emits);
  EXPECT_FALSE(contrl.phases);
  open_sav_file();
  set_scan();
  EXPECT_FALSE(contrl.lscan);
  const auto rows = scan_rows("sc.Scan.001");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_DOUBLE_EQ(rows[0][0], 0.4);
}

// A row that cannot be written stops the scan with the message; the next
// value is not put in.
TEST_F(ScanSteps, ARowThatCannotBeWrittenStops) {
  all_kinds_on();
  scanning.s_min = 0;
  scanning.s_max = 1;
  bool stopped = false;
  set_up("XOFF", 3, &stopped);
  ASSERT_FALSE(stopped);
  ASSERT_TRUE(open_output(unit_scan, "/dev/full", "w"));
  const std::string out = captured(set_scan, &stopped);
  close_all_units();
  EXPECT_TRUE(stopped);
  const std::string b(10, ' ');
  EXPECT_EQ(out, "\n" + b + "Error writing scanning data\n" + b + "Program stops\n\n");
  EXPECT_EQ(input.xoff, 0.0);
}

// The scan's checkpoint table: the window, or "ZSTOP", and the wakes before
// its end; every run starts from it.
TEST_F(ScanSteps, CheckpointsOfTheWindowAndTheWakes) {
  all_kinds_on();
  Scanning& sc = scanning;
  sc.l_zwindow = sc.l_min = true;
  sc.s_zmin = 0.2;
  sc.s_zmax = 0.6;
  sc.s_dz = 1;
  zdump.zstop = 1.0;
  wakefield.n_wake = 2;
  wakefield.wk_z(1) = 0.4;  // on a window point: one checkpoint, the wake's
  wakefield.wk_z(2) = 0.8;  // after the window: no kick
  bool stopped = false;
  set_up("XOFF", 3, &stopped);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(sc.s_dz, 2);
  EXPECT_EQ(zdump.zstop, 0.6);
  ASSERT_EQ(zdump.n_check, 3);
  EXPECT_EQ(zdump.z_dump(1), 0.2);
  EXPECT_EQ(zdump.z_dump(2), 0.4);
  EXPECT_EQ(zdump.dump_kind(2), 3.0);
  EXPECT_EQ(zdump.z_dump(3), 0.6);
  EXPECT_EQ(zdump.dump_kind(3), 1.0);
  EXPECT_EQ(wakefield.wk_check_z(1), 0.4);
  EXPECT_TRUE(std::isnan(wakefield.wk_check_z(2)));
  // A run that passed the wake checkpoint without the bunch reaching it
  // leaves it an emittance checkpoint; the next run has its wake again.
  zdump.dump_kind(2) = 1.0;
  ::testing::internal::CaptureStdout();
  set_scan();
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(zdump.dump_kind(2), 3.0);
}

// Every run starts with the solver and the cathode switches of the deck
// read, whatever the run before did with them.
TEST_F(ScanSteps, RunsStartWithTheSolverAndCathodeSwitchesOfTheDeck) {
  all_kinds_on();
  Contrl& c = contrl;
  c.lspch = c.l2d_3d = c.l_trans_prep = true;
  c.lmirror = c.l_cross = true;
  bool stopped = false;
  set_up("XOFF", 3, &stopped);
  ASSERT_FALSE(stopped);
  // The run switched to the FFT solver, turned the mirror charges off and
  // ended its crossover bookkeeping.
  c.l2d_3d = c.l_trans_prep = false;
  c.lspch3d = c.l_did_2d_3d = true;
  c.lmirror = c.l_cross = false;
  c.l_spch_on = c.l_quit = true;
  ::testing::internal::CaptureStdout();
  set_scan();
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(c.l2d_3d);
  EXPECT_TRUE(c.l_trans_prep);
  EXPECT_FALSE(c.l_transition);
  EXPECT_FALSE(c.lspch3d);
  EXPECT_FALSE(c.l_did_2d_3d);
  EXPECT_TRUE(c.lmirror);
  EXPECT_TRUE(c.l_cross);
  EXPECT_FALSE(c.l_spch_on);
  EXPECT_FALSE(c.l_quit);
}

// ---------------------------------------------------------------- resets

class ScanResets : public test::InScratchFolder {
 protected:
  void read(const std::string& deck) {
    test::write_raw("r.in", deck);
    fnames.base_name = pad("r", 150);
    fnames.deck_name = pad("r.in", 150);
    contrl.l_log = false;
    ::testing::internal::CaptureStdout();
    read_parameters();
    ini_scan();
    std::fflush(stdout);
    out_ = ::testing::internal::GetCapturedStdout();
  }
  void step() {
    ::testing::internal::CaptureStdout();
    set_scan();
    std::fflush(stdout);
    out_ = ::testing::internal::GetCapturedStdout();
  }
  std::string out_;
};

const char* head =
    "&NEWRUN Distribution='b.ini' /\n"
    "&OUTPUT ZSTART=0, ZSTOP=2 /\n";

TEST_F(ScanResets, AGradientScanClearsTheStrengthOfItsQuadrupoleOnly) {
  read(std::string(head) +
       "&SCAN LSCAN=T, SCAN_PARA='Q_GRAD(2)', S_MIN=1, S_MAX=3, S_NUMB=3 /\n"
       "&QUADRUPOLE LQUAD=T, Q_LENGTH(1)=0.1, Q_POS(1)=0.5, Q_K(1)=4, Q_BORE(1)=0.01,\n"
       "  Q_LENGTH(2)=0.1, Q_POS(2)=1.0, Q_K(2)=5, Q_BORE(2)=0.01 /\n");
  EXPECT_EQ(quad.q_grad(2), 1.0) << out_;
  EXPECT_EQ(quad.q_k(2), 0.0);
  EXPECT_EQ(quad.q_k(1), 4.0);
  step();
  EXPECT_EQ(quad.q_grad(2), 2.0) << out_;
  EXPECT_EQ(quad.q_k(2), 0.0);
  EXPECT_EQ(quad.q_k(1), 4.0);
}

TEST_F(ScanResets, AStrengthScanClearsTheRadiusOfItsDipoleAndRunsStartFromTheDeck) {
  const std::string dipoles =
      "&DIPOLE LDIPOLE=T,\n"
      "  D_Type(1)='hor', D1(1)=(0.1,1.0), D2(1)=(-0.1,1.0), D3(1)=(0.1,1.2), D4(1)=(-0.1,1.2),\n"
      "  D_strength(1)=0.1, D_radius(1)=2,\n"
      "  D_Type(2)='hor', D1(2)=(0.1,1.5), D2(2)=(-0.1,1.5), D3(2)=(0.1,1.7), D4(2)=(-0.1,1.7),\n"
      "  D_strength(2)=0.2, D_radius(2)=3 /\n";
  read(std::string(head) + "&SCAN LSCAN=T, SCAN_PARA='D_STRENGTH(2)', S_MIN=0.3, S_MAX=0.5, S_NUMB=3 /\n" +
       dipoles);
  EXPECT_EQ(dipole.d_radius(2), 0.0) << out_;
  EXPECT_EQ(dipole.d_strength(2), 0.3);
  EXPECT_EQ(dipole.d_radius(1), 2.0);
  // A run derives dipole 1's strength from its radius in place; the next run
  // starts from the deck's dipole again.
  dipole.d_strength(1) = 7;
  dipole.d_radius(2) = 9;
  step();
  EXPECT_EQ(dipole.d_strength(2), 0.4) << out_;
  EXPECT_EQ(dipole.d_radius(2), 0.0);
  EXPECT_EQ(dipole.d_strength(1), 0.1);
  EXPECT_EQ(dipole.d_radius(1), 2.0);
}

// A position scan of a built-in aperture moves its range by the value at
// every run, and no other aperture's.
TEST_F(ScanResets, AnAperturePositionScanMovesOnlyItsRange) {
  read(std::string(head) +
       "&SCAN LSCAN=T, SCAN_PARA='A_POS(2)', S_MIN=0.1, S_MAX=0.3, S_NUMB=3 /\n"
       "&APERTURE LAPERT=T,\n"
       "  File_Aperture(1)='RAD', AP_R(1)=5, AP_Z1(1)=0.2, AP_Z2(1)=0.3, A_POS(1)=0.5,\n"
       "  File_Aperture(2)='RAD', AP_R(2)=6, AP_Z1(2)=0.0, AP_Z2(2)=0.1, A_POS(2)=1.0 /\n");
  const double z1 = c_aperture.ap_z1(1), z2 = c_aperture.ap_z2(1);
  EXPECT_DOUBLE_EQ(z1, 0.7) << out_;
  EXPECT_DOUBLE_EQ(z2, 0.8);
  for (double v : {0.1, 0.2, 0.3}) {
    EXPECT_DOUBLE_EQ(c_aperture.ap_z1(2), 0.0 + v) << v;
    EXPECT_DOUBLE_EQ(c_aperture.ap_z2(2), 0.1 + v) << v;
    EXPECT_EQ(c_aperture.ap_z1(1), z1);
    EXPECT_EQ(c_aperture.ap_z2(1), z2);
    EXPECT_DOUBLE_EQ(c_aperture.ap_r(2), 0.006);  // held in m
    step();
  }
  EXPECT_FALSE(contrl.lscan);
}


// "N_MIN" sets the smallest time step through the emission time of the
// bunch, h_min = N_MIN * span / particles, when the deck leaves "H_MIN" at 0:
// every run derives it, and the space-charge grid limit from it, from its
// own "N_MIN", not from the step of the run before.
TEST_F(ScanResets, AnEmissionStepScanTakesEffectAtEveryRun) {
  read(std::string(head) + "&SCAN LSCAN=T, SCAN_PARA='N_MIN', S_MIN=10, S_MAX=30, S_NUMB=3 /\n");
  bunch.t_emit_first = 0;
  bunch.t_emit_last = 0.002;
  input.n_part = 100;
  double h_first = 0, grid_first = 0;
  for (double n_min : {10.0, 20.0, 30.0}) {
    ASSERT_EQ(grid.n_min, n_min) << out_;
    init_step_limits(1.0, 0.511);
    if (h_first == 0) {
      h_first = input.h_min;
      grid_first = grid.min_grid;
      ASSERT_GT(h_first, 0);
    }
    const double ratio = n_min / 10.0;
    EXPECT_NEAR(input.h_min, ratio * h_first, 1e-12 * h_first) << n_min;
    EXPECT_NEAR(grid.min_grid, ratio * ratio * grid_first, 1e-12 * grid_first) << n_min;
    step();
  }
}

// A step-zone of a laser sets the largest step while the whole bunch is in
// it; behind the zone the step returns to the scanned "H_MAX" of the run.
TEST_F(ScanResets, AStepLimitScanHoldsBehindAStepZone) {
  read(std::string(head) + "&SCAN LSCAN=T, SCAN_PARA='H_MAX', S_MIN=0.002, S_MAX=0.004, S_NUMB=3 /\n");
  input.n_h_zone = 2;
  input.h_zone(1, 1) = 0.5;
  input.h_zone(2, 1) = 0.6;
  input.h_zone(3, 1) = 1e-5;
  for (double v : {0.002, 0.003, 0.004}) {
    bunch.z_tail = 0.52;
    bunch.z_head = 0.55;
    set_h();
    EXPECT_EQ(input.h_max, 1e-5) << v;
    bunch.z_tail = 0.7;
    bunch.z_head = 0.8;
    set_h();
    EXPECT_EQ(input.h_max, v) << out_;
    step();
  }
}

// "DEBUNCH" of 0 takes no particle out of the bunch, a positive one cuts at
// that many rms bunch lengths: every run cuts as a run of the deck with its
// value would.
TEST_F(ScanResets, ADebunchScanSwitchesTheCutWithItsValue) {
  read(std::string(head) + "&SCAN LSCAN=T, SCAN_PARA='DEBUNCH', S_MIN=0, S_MAX=2, S_NUMB=3 /\n");
  for (double v : {0.0, 1.0, 2.0}) {
    ASSERT_EQ(bunch.debunch, v) << out_;
    EXPECT_EQ(contrl.l_debunch, v > 0) << v;
    step();
  }
}

// A window of more checkpoints than the tracking's table holds stops the
// run before the table is written.
TEST_F(ScanResets, AWindowLargerThanTheCheckpointTableStops) {
  test::write_raw("r.in", std::string(head) +
                              "&SCAN LSCAN=T, SCAN_PARA='XOFF', S_MIN=0, S_MAX=1, S_NUMB=3,\n"
                              "  L_MIN=T, S_ZMIN=0.5, S_ZMAX=1.5, S_DZ=6000, FOM(1)='hor spot' /\n");
  fnames.base_name = pad("r", 150);
  fnames.deck_name = pad("r.in", 150);
  contrl.l_log = false;
  bool stopped = false;
  captured(read_parameters, &stopped);
  ASSERT_FALSE(stopped);
  const double first = zdump.z_dump(1);
  const std::string out = captured(ini_scan, &stopped);
  EXPECT_TRUE(stopped);
  EXPECT_NE(out.find("S_DZ = 6000"), std::string::npos) << out;
  EXPECT_NE(out.find("Program stops"), std::string::npos) << out;
  EXPECT_EQ(zdump.z_dump(1), first);
}

// A group scan moves its members by the value at every run, never by the
// sum of the values run so far; the quadrupole outside the group stays.
TEST_F(ScanResets, AGroupScanMovesItsMembersByTheValueAtEveryRun) {
  read(std::string(head) +
       "&SCAN LSCAN=T, SCAN_PARA='MOD_XOFF(1)', S_MIN=0.001, S_MAX=0.003, S_NUMB=3 /\n"
       "&MODULES LMODULE=T, MODULE(1,1)='QUADRUPOLE(2)' /\n"
       "&QUADRUPOLE LQUAD=T, Q_LENGTH(1)=0.1, Q_POS(1)=0.5, Q_K(1)=4, Q_BORE(1)=0.01, Q_XOFF(1)=0.01,\n"
       "  Q_LENGTH(2)=0.1, Q_POS(2)=1.0, Q_K(2)=5, Q_BORE(2)=0.01, Q_XOFF(2)=0.02 /\n");
  for (double v : {0.001, 0.002, 0.003}) {
    EXPECT_DOUBLE_EQ(quad.q_xoff(2), 0.02 + v) << out_;
    EXPECT_EQ(quad.q_xoff(1), 0.01);
    step();
  }
}

// A current scan of a plasma lens derives that lens's linear coefficient from
// the current at every run and leaves the coefficients the deck gives the
// other lenses.
TEST_F(ScanResets, ACurrentScanRederivesOnlyItsLens) {
  std::string lenses = "&CAVITY LEFIELD=T,\n";
  for (int j : {1, 2})
    lenses += fortio::format(
        "(A,I0,A,I0,A,F4.2,A,I0,A,I0,A,I0,A,I0,A,I0,A,I0,A,I0,A,I0,A)", "  FILE_EFIELD(", j, ")='PLASMA_LENS', C_POS(", j,
        ")=", 0.3 * j, ", P_Z1(", j, ")=0, P_Z2(", j, ")=0.05, P_R1(", j, ")=0.001, P_R2(", j, ")=0.001, P_RC(", j,
        ")=0.001, P_I0(", j, ")=100, P_A1(", j, ")=5000, P_A3(", j, ")=7,\n");
  lenses += " /\n";
  read(std::string(head) + "&SCAN LSCAN=T, SCAN_PARA='P_I0(2)', S_MIN=50, S_MAX=150, S_NUMB=3 /\n" + lenses);
  const double area = 3.14159265359 * 1e-6;
  for (double i0 : {50.0, 100.0, 150.0}) {
    EXPECT_EQ(cavity.p_a1(1), 5000.0) << out_;
    EXPECT_EQ(cavity.p_a3(1), 7.0);
    EXPECT_NEAR(cavity.p_a1(2), i0 / area, 1e-12 * i0 / area) << out_;
    EXPECT_EQ(cavity.p_a3(2), 0.0);
    step();
  }
}

}  // namespace
}  // namespace vorix
