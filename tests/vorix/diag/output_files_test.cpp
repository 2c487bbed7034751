/*
 * Checks how the diagnostics tables get their names, and how they are opened, written and closed.
 * The tests set switches and names in shared globals such as contrl, input and fnames, call
 * open_sav_file, then look at the units, the files on disk and the printed text. A table's
 * contents are compared only after its unit is closed, so that buffered rows have reached the
 * file. Failures are expected to arrive as a ProgramStop exception after a message on standard
 * output.
 */
#include "vorix/core/stop.h"
#include "vorix/diag/output_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../deck/particle_files.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/fnames.h"
#include "vorix/core/input.h"
#include "vorix/core/units.h"
#include "vorix/core/zdump.h"

namespace vorix {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class OutputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    set_base("gun");
  }
  void TearDown() override { close_all_units(); }
  // The words after the stem prove that a name ends at the first blank. The resize gives the
  // blank-padded 150-character field that the name code expects.
  void set_base(const std::string& stem) {
    fnames.base_name = dir.path(stem) + " trailing words are not part of it";
    fnames.base_name.resize(150, ' ');
  }
  std::string path(const std::string& file) const { return dir.path(file); }

  test::ScratchDir dir;
};

TEST(RunNumberText, ThreeDigitsWithLeadingZerosAndMoreWhenNeeded) {
  struct Case {
    int run;
    const char* text;
  } cases[] = {{0, "000"}, {1, "001"}, {42, "042"}, {999, "999"}, {1000, "1000"}, {123456, "123456"},
               {-5, "-005"}};
  // The text is padded to a fixed 20 characters: run 42 gives "042" and 17 blanks. The sign does
  // not count as one of the three digits, so -5 gives "-005".
  for (const Case& c : cases) {
    const std::string t = run_number_text(c.run);
    EXPECT_EQ(t.size(), 20u);
    EXPECT_EQ(t, std::string(c.text) + std::string(20 - std::string(c.text).size(), ' ')) << c.run;
  }
}

TEST(OutputFileName, BaseNameExtensionAndRun) {
  fnames.base_name = "gun and more";
  fnames.base_name.resize(150, ' ');
  for (auto [run, name] : {std::pair{1, "gun.Xemit.001"}, {999, "gun.Xemit.999"}, {1000, "gun.Xemit.1000"}}) {
    fnames.run_text = run_number_text(run);
    EXPECT_EQ(output_file_name(".Xemit."), name);
  }
}

TEST(OutputFileName, LongNamesKeepTheirRunDigits) {
  // Two passes of a long base name never share a file: no character is cut.
  reset_state();
  // With 71 letters the result has 71 + 7 + 3 = 81 characters. The lengths 150 and 200 leave no
  // blank to mark the end of the name, so the whole string has to count.
  for (const std::size_t n : {71, 150, 200}) {
    fnames.base_name = std::string(n, 'b');
    // Padding is limited to the short case because a resize to 150 would cut the 200-letter name.
    if (n < 150) fnames.base_name.resize(150, ' ');
    fnames.run_text = run_number_text(7);
    EXPECT_EQ(output_file_name(".Xemit."), std::string(n, 'b') + ".Xemit.007") << n;
  }
}

// The switch emits opens three tables at once, for X, Y and Z. With c_emits and c99_emits both
// set, the C99emit file takes the place of Cemit but is still reached through unit_cemit.
TEST_F(OutputFiles, OpensTheSelectedTablesUnderTheRunNumber) {
  input.run = 1000;
  contrl.emits = true;
  contrl.refs = true;
  contrl.c_emits = true;
  contrl.c99_emits = true;
  open_sav_file();
  EXPECT_EQ(fnames.run_text, run_number_text(1000));
  for (const char* f : {"gun.Xemit.1000", "gun.Yemit.1000", "gun.Zemit.1000", "gun.ref.1000", "gun.C99emit.1000"})
    EXPECT_TRUE(std::filesystem::exists(path(f))) << f;
  EXPECT_FALSE(std::filesystem::exists(path("gun.Cemit.1000")));
  EXPECT_FALSE(std::filesystem::exists(path("gun.track.1000")));
  EXPECT_NE(unit_file(unit_xemit), nullptr);
  EXPECT_NE(unit_file(unit_cemit), nullptr);
  // A table that was not selected leaves its unit unconnected, which unit_file reports as null.
  EXPECT_EQ(unit_file(unit_track), nullptr);
}

// open_sav_file writes this row itself, from zstart, n_emit and qsum(0), followed by three zeros.
// Each of the six values fills 12 characters, so 0.25 becomes two blanks and 2.5000E-01.
TEST_F(OutputFiles, FirstRowOfLostAndFound) {
  input.run = 1;
  contrl.landfs = true;
  zdump.zstart = 0.25;
  emitt.n_emit = 1000;
  emitt.qsum(0) = -1.5e-3;
  open_sav_file();
  close_all_units();
  EXPECT_EQ(slurp(path("gun.LandF.001")),
            "  2.5000E-01  1.0000E+03 -1.5000E-03  0.0000E+00  0.0000E+00  0.0000E+00\n");
}

TEST_F(OutputFiles, LaterScanStepsOfAPassAppendToTheSameTables) {
  input.run = 3;
  contrl.emits = true;
  open_sav_file();
  ASSERT_TRUE(write_table_row(unit_xemit, "first"));
  // The unit is still connected here, so this second call must leave it alone; opening the file
  // again for writing would lose the row "first".
  open_sav_file();
  ASSERT_TRUE(write_table_row(unit_xemit, "second"));
  ::testing::internal::CaptureStdout();
  // Closing ends the pass. The listing it prints is captured just to keep it out of the test
  // output.
  clos_sav_file();
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(slurp(path("gun.Xemit.003")), "first\nsecond\n");
  // The next pass (same run number again) starts the table anew.
  open_sav_file();
  close_all_units();
  EXPECT_EQ(slurp(path("gun.Xemit.003")), "");
}

TEST_F(OutputFiles, ScanTableIsExtendedOnlyWithLextend) {
  input.run = 2;
  for (bool lextend : {true, false}) {
    // Each turn puts the old file back, because the turn before has changed it.
    test::write_raw(path("gun.Scan.002"), "old row\n");
    // open_sav_file clears this flag, so it must be set again for the choice between extending and
    // replacing to be made in the second turn.
    contrl.l_scan_first = true;
    contrl.lextend = lextend;
    open_sav_file();
    EXPECT_FALSE(contrl.l_scan_first);
    ASSERT_TRUE(write_table_row(unit_scan, "new row"));
    close_all_units();
    EXPECT_EQ(slurp(path("gun.Scan.002")), lextend ? "old row\nnew row\n" : "new row\n") << lextend;
  }
}

TEST_F(OutputFiles, ClosingListsTheTables) {
  input.run = 1;
  fnames.base_name = "g";
  fnames.base_name.resize(150, ' ');
  // The base name "g" has no directory, so the files land in the current one. The short name keeps
  // every listed name below the 30-character field: "g.Xemit.001" has 11 characters and gets 19
  // blanks.
  std::filesystem::current_path(path(""));
  contrl.emits = true;
  contrl.phases = true;
  // The test connects no log unit itself; the log line in the listing takes its name from this
  // field.
  fnames.log_name = "g.Log.001";
  fnames.log_name.resize(150, ' ');
  contrl.sub_emits = true;
  input.cross_start = input.cross_end = 0;
  open_sav_file();
  ::testing::internal::CaptureStdout();
  clos_sav_file();
  const std::string rule = "\n     " + std::string(70, '*') + "\n\n";
  const std::string pad(30 - 11, ' ');
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            rule +
            "     Emittance information saved to file    : g.Xemit.001" + pad + "\n"
            "     Emittance information saved to file    : g.Yemit.001" + pad + "\n"
            "     Emittance information saved to file    : g.Zemit.001" + pad + "\n"
            "     Phase-space distributions logged in    : g.Log.001" + std::string(21, ' ') + "\n"
            "     Emittance of subensemble saved to file : g.Sub_emit.001" + std::string(16, ' ') + "\n" +
            rule);
  EXPECT_EQ(unit_file(unit_xemit), nullptr);
  EXPECT_EQ(unit_file(unit_sub_emit), nullptr);
}

// The phase-space log does not count as a saved table: with phases set its line is printed, and
// "No files saved" still follows.
TEST_F(OutputFiles, NothingSavedIsSaidBetweenTheRules) {
  const std::string rule = "\n     " + std::string(70, '*') + "\n\n";
  for (bool phases : {false, true}) {
    contrl.phases = phases;
    fnames.log_name = "gun.Log.000";
    fnames.log_name.resize(150, ' ');
    open_sav_file();
    ::testing::internal::CaptureStdout();
    clos_sav_file();
    const std::string log_line =
        phases ? "     Phase-space distributions logged in    : gun.Log.000" + std::string(19, ' ') + "\n" : "";
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), rule + log_line + "     No files saved \n" + rule);
  }
}

TEST_F(OutputFiles, CathodeTableIsListedWhenItWasOpened) {
  input.run = 1;
  contrl.cathodes = true;
  open_sav_file();
  EXPECT_TRUE(filenames.cathode_open);
  // The listing must go by cathode_open, which remembers that the file was opened, and not by the
  // switch, which may be off by the time of closing.
  contrl.cathodes = false;  // the cathode rows ended during the tracking
  ::testing::internal::CaptureStdout();
  clos_sav_file();
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("Cathode sp. charge field saved to file : "),
            std::string::npos);
  EXPECT_EQ(unit_file(unit_cathode), nullptr);
}

TEST_F(OutputFiles, TableThatCannotBeOpenedStopsTheRun) {
  set_base("no_such_dir/gun");
  contrl.refs = true;
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(open_sav_file(), ProgramStop);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The name is formed after the call, with the run text that open_sav_file has set. The message
  // shows just its first 30 characters, with "Program stops" following on the same line.
  const std::string name = output_file_name(".ref.");
  EXPECT_EQ(out, "\n     Unable to open output file " + name.substr(0, 30) + "Program stops\n\n");
}

TEST_F(OutputFiles, FailedFirstRowOfLostAndFoundStopsTheRun) {
  // /dev/full is a Linux device that can be opened but refuses every write for lack of space.
  // Systems without it skip the test.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  contrl.landfs = true;
  // The table is already connected to a full device (as by an earlier scan
  // step), so the first row cannot be written.
  fnames.run_text = run_number_text(input.run);
  // The message takes the table's name from this field, so it reports gun.LandF.000 although the
  // unit is connected to the device.
  filenames.landf_file = output_file_name(".LandF.");
  filenames.landf_file.resize(80, ' ');
  ASSERT_TRUE(open_unit(unit_landf, "/dev/full", "w"));
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(open_sav_file(), ProgramStop);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\n          Error writing Lost and Found in X_read\n          " +
                                                         path("gun.LandF.000") + "\n          Program stops\n\n");
}

}  // namespace
}  // namespace vorix
