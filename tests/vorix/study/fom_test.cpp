// GCC 12 reports overlapping copies inside std::string's operator+ and
// assignment where a text literal meets a string: a known false positive of
// the inlined library code, not of this file's.
#pragma GCC diagnostic ignored "-Wrestrict"
#include "vorix/study/fom.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "../deck/particle_files.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/fnames.h"
#include "vorix/core/input.h"
#include "vorix/core/numutil.h"
#include "vorix/core/scan.h"
#include "vorix/core/scan_mod.h"
#include "vorix/core/scanning.h"
#include "vorix/core/stop.h"
#include "vorix/core/store.h"
#include "vorix/core/units.h"
#include "vorix/core/updatescan.h"
#include "vorix/study/scan.h"

namespace vorix {
namespace {

using test::lines_of;

// Strings longer than 80 characters are cut as well as short ones padded, so both sides of a
// comparison have the fixed width of a label file line.
std::string pad80(std::string s) {
  s.resize(80, ' ');
  return s;
}

// Binds one entry in slot 1 (the others empty) and returns what stdout got;
// *stopped tells whether the run stopped.
std::string bind_entry(const std::string& entry, bool track_all, bool* stopped) {
  // The reset has to come before the assignments below, or it would undo them. It also keeps
  // bindings and switches of one case out of the next.
  reset_state();
  for (int i = 1; i <= 10; ++i) scanning.fom(i) = "?";
  scanning.fom(1) = entry;
  contrl.track_all = track_all;
  fnames.base_name = "fomcase";
  FomLabel label;
  ::testing::internal::CaptureStdout();
  *stopped = false;
  try {
    set_fom(label);
  } catch (const ProgramStop&) {
    *stopped = true;
  }
  // Runs after a stop as well as after a normal return, so no unit is still open when a caller
  // reads fomcase.lab.000 or the next case reuses that name.
  close_all_units();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

class SetFom : public test::InScratchFolder {};

TEST_F(SetFom, EntriesBindTheQuantityTheirWordsName) {
  // Several entries appear with both values of track_all because it takes part in the match:
  // "energy" stops the run when true and binds scan.e_kin_ref when false. A density entry without
  // a number binds dens(5), while "p_dens 3" binds dens(3).
  struct Case {
    const char* entry;
    bool track_all;
    double* expect;     // nullptr: no match, the run stops
    const char* title;  // start of the title
  } cases[] = {
      {"hor emit tr red", true, &emitt.eps_x(2), R"(\fiReduced horizontal emittance vs. )"},
      {"hor emit red z&e", true, &emitt.eps_x(3), R"(\fiReduced horizontal emittance vs. )"},
      {"ver sub_spot", true, &emitt.ens_sigy, R"(\fiVertical spot size of subensemble vs. )"},
      {"ver coh", true, &emitt.coh_y, R"(\fiVertical coherence length vs. )"},
      {"energy", true, nullptr, nullptr},
      {"energy", false, &scan.e_kin_ref, R"(\fiKinetic energy vs. )"},
      {"mean energy", false, &scan.e_kin_ref, R"(\fiKinetic energy vs. )"},
      {"mean energy", true, &emitt.ekin_mev, R"(\fiAverage energy vs. )"},
      {"stat tot ele", true, &scan.n_electrons, R"(\fiTotal number of Electrons vs. )"},
      {"tot time", true, &scan.t_total, R"(\fiTime (total) vs. )"},
      {"P_DENS", true, &emitt.dens(5), R"(\fiParticle density vs. )"},
      {"p_dens 3", true, &emitt.dens(3), R"(\fiParticle density vs. )"},
      {"p_dens 42", true, &emitt.dens(2), R"(\fiParticle density vs. )"},
      {"x divergence", true, &emitt.syp_mrad, R"(\fiVertical beam divergence vs. )"},
      {"average energy", true, nullptr, nullptr},
      {"hor", true, nullptr, nullptr},
      {"long tr", true, nullptr, nullptr},
      {"long emit red 2nd 3rd", true, &emitt.eps_z(2), R"(\fiReduced longitudinal emittance vs. )"},
      {"larmor", false, &vector.larmor_ref, R"(\fiLamor angle vs. )"},
      {"larmor", true, &emitt.larmor_mean, R"(\fiLamor angle vs. )"},
      {"stat", true, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    bool stopped = false;
    const std::string out = bind_entry(c.entry, c.track_all, &stopped);
    if (c.expect == nullptr) {
      EXPECT_TRUE(stopped) << c.entry;
      // The message shows the entry as typed, in a field of 24 characters: "average energy" has
      // 14, so 10 blanks follow before the line break.
      std::string raw = c.entry;
      raw.resize(24, ' ');
      EXPECT_NE(out.find("          No match for parameter:  " + raw + "\n          Program stops\n"),
                std::string::npos)
          << c.entry << out;
      continue;
    }
    ASSERT_FALSE(stopped) << c.entry << out;
    // Addresses are compared, not values: after a reset, different variables may hold equal
    // numbers, which would hide a wrong binding.
    EXPECT_EQ(scan_mod.fom_1, c.expect) << c.entry;
    const auto lines = lines_of("fomcase.lab.000");
    ASSERT_EQ(lines.size(), 33u) << c.entry;
    EXPECT_EQ(lines[2].substr(0, std::string(c.title).size()), c.title) << c.entry;
  }
}

// Since bind_entry resets the state first, a switch found on was set by the latest entry and not
// left over from an earlier one.
TEST_F(SetFom, SwitchesOfTheRowsThatApply) {
  bool stopped = false;
  bind_entry("hor emit tr red", true, &stopped);
  EXPECT_TRUE(contrl.l_tr_emit);  // the trace-space row applied before the reduced one replaced it
  EXPECT_TRUE(contrl.lsub_cor);
  EXPECT_FALSE(contrl.l_core_emit);
  bind_entry("cz_90", true, &stopped);
  EXPECT_TRUE(contrl.l_core_emit);
  EXPECT_EQ(scan_mod.fom_1, &emitt.core_eps(2, 3));
  bind_entry("larmor rms", true, &stopped);
  EXPECT_TRUE(contrl.l_larmor);
  bind_entry("larmor", false, &stopped);
  EXPECT_FALSE(contrl.l_larmor);
  bind_entry("p_dens", true, &stopped);
  EXPECT_TRUE(scan_mod.l_fom_dens);
  bind_entry("charge", true, &stopped);
  EXPECT_FALSE(scan_mod.l_fom_dens);
}

// Every value row of the table is reached by its own words, binds its own
// variable, writes its own labels and sets its switch.
TEST_F(SetFom, EveryRowOfTheKeyTableIsReachable) {
  // Holds the addresses bound so far. An insert that fails means two rows share a variable, so one
  // of them could not be told apart by its binding.
  std::set<double*> seen;
  for (const FomKey& k : fom_keys()) {
    if (k.value == nullptr) continue;
    std::string entry;
    // Rebuilds an entry from the row: the group word, then EMIT where the rule asks for it, then
    // the row's own words. A horizontal after_emit row with the single word W gives "HOR EMIT W ".
    // Longitudinal rows get EMIT whatever their rule.
    if (k.group == FomGroup::horizontal) entry = "HOR ";
    if (k.group == FomGroup::vertical) entry = "VER ";
    if (k.group == FomGroup::longitudinal) entry = "LONG EMIT ";
    if (k.group == FomGroup::statistics) entry = "STAT ";
    if ((k.group == FomGroup::horizontal || k.group == FomGroup::vertical) && k.rule == FomRule::after_emit)
      entry += "EMIT ";
    for (const char* w : k.words)
      if (w != nullptr) entry += std::string(w) + " ";
    // Only rows marked unset are bound with track_all off; rows with another mark are tried with
    // it on.
    const bool track = k.track != FomTrack::unset;
    bool stopped = false;
    const std::string out = bind_entry(entry, track, &stopped);
    ASSERT_FALSE(stopped) << entry << out;
    EXPECT_EQ(scan_mod.fom_1, k.value()) << entry;
    EXPECT_TRUE(seen.insert(k.value()).second) << entry;
    const auto lines = lines_of("fomcase.lab.000");
    ASSERT_EQ(lines.size(), 33u);
    // The whole line can be compared because bind_entry passes an empty label, so nothing follows
    // the "vs. " of the title.
    EXPECT_EQ(lines[1], pad80(k.y_label)) << entry;
    EXPECT_EQ(lines[2], pad80(k.title)) << entry;
    // Rows whose switch is none of these four leave the pointer null and are not checked for one.
    const bool* sw = k.sw == FomSwitch::core_emit ? &contrl.l_core_emit
                     : k.sw == FomSwitch::tr_emit ? &contrl.l_tr_emit
                     : k.sw == FomSwitch::larmor  ? &contrl.l_larmor
                     : k.sw == FomSwitch::sub_cor ? &contrl.lsub_cor
                                                  : nullptr;
    if (sw != nullptr) {
      EXPECT_TRUE(*sw) << entry;
    }
  }
}

TEST_F(SetFom, LabelFileBlocksAndName) {
  for (int i = 1; i <= 10; ++i) scanning.fom(i) = "?";
  scanning.fom(3) = "charge";
  fnames.base_name = "gun";
  input.run = 1000;
  contrl.errors = true;
  FomLabel label;
  // This element is appended to the titles after "vs. ", while label(1, 2) becomes the first line
  // of every block.
  label(3, 1) = "MAXE(1)";
  label(1, 2) = "\\fiMAXE";
  set_fom(label);
  EXPECT_EQ(fnames.run_text.substr(0, 5), "1000 ");
  const auto lines = lines_of("gun.lab-E.1000");
  ASSERT_EQ(lines.size(), 33u);
  for (const std::string& l : lines) EXPECT_EQ(l.size(), 80u);
  for (int b = 0; b < 11; ++b) EXPECT_EQ(lines[3 * b], pad80("\\fiMAXE"));
  EXPECT_EQ(lines[1], pad80(R"(\fino entry )"));
  EXPECT_EQ(lines[7], pad80(R"(\fibunch charge nC )"));
  EXPECT_EQ(lines[8], pad80(R"(\fiBunch charge vs. MAXE(1))"));
  EXPECT_EQ(lines[31], pad80(R"(\fiposition m )"));
  EXPECT_EQ(lines[32], pad80(R"(\fiEnd of run position vs. MAXE(1))"));
  EXPECT_EQ(scan_mod.fom_value(1), 0.0);
  // Set after the binding on purpose: fom_value reads the variable through its pointer and so sees
  // the new number, while the empty slot 1 yields 0.
  emitt.qsum(1) = 0.25;
  EXPECT_EQ(scan_mod.fom_value(3), 0.25);

  // Without a reset, the second call keeps the base name and slot 3. The window changes the last
  // block from the end of run to the optimum, clearing errors drops "-E" from the file name, and
  // run 7 is written as 007.
  scanning.l_zwindow = true;
  contrl.errors = false;
  input.run = 7;
  set_fom(label);
  const auto w = lines_of("gun.lab.007");
  ASSERT_EQ(w.size(), 33u);
  EXPECT_EQ(w[31], pad80(R"(\fiposition of optimum m )"));
  EXPECT_EQ(w[32], pad80(R"(\fiPosition of optimum vs. MAXE(1))"));
}

TEST_F(SetFom, LabelFileThatCannotBeOpenedStops) {
  for (int i = 1; i <= 10; ++i) scanning.fom(i) = "?";
  // The folder does not exist, so opening the label file fails.
  fnames.base_name = "no_such_dir/gun";
  FomLabel label;
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(set_fom(label), ProgramStop);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Unable to open output file no_such_dir/gun.lab.000\n     Program stops"), std::string::npos)
      << out;
}

// The figures are bound by hand, without set_fom. The first decides which checkpoint is best; the
// second is only recorded with it.
TEST(UpdateScan, KeepsTheBestCheckpointOfTheWindow) {
  scan_mod.fom_1 = &emitt.eps_x(1);
  scan_mod.fom_2 = &emitt.sx_mm;
  struct Step {
    double z, v1, v2;
  };
  auto run = [](bool l_min, std::vector<Step> steps) {
    scanning.l_min = l_min;
    scanning.l_max = !l_min;
    // Raised once per sequence, not per step: update_scan clears it at the first checkpoint, and
    // later ones must then beat the stored best.
    updatescan.l_new_run = true;
    for (const Step& s : steps) {
      emitt.zmean(1) = s.z;
      emitt.eps_x(1) = s.v1;
      emitt.sx_mm = s.v2;
      update_scan();
    }
  };
  // Minimum search: 3 is taken at z = 1, 1 replaces it at z = 2, the equal 1 at z = 3 does not,
  // nor does 2 at z = 4. The second figure stays at 20, its value at z = 2.
  run(true, {{1, 3, 10}, {2, 1, 20}, {3, 1, 30}, {4, 2, 40}});
  EXPECT_EQ(updatescan.z_best, 2);  // of two equal values the earlier stays
  EXPECT_EQ(updatescan.fom_best(2), 20);
  EXPECT_FALSE(updatescan.l_new_run);
  run(false, {{1, 3, 10}, {2, 5, 20}, {3, 5, 30}, {4, 2, 40}});
  EXPECT_EQ(updatescan.z_best, 2);
  EXPECT_EQ(updatescan.fom_best(1), 5);
  // A new run takes its first checkpoint whatever it holds.
  run(false, {{7, -1, 0}});
  EXPECT_EQ(updatescan.z_best, 7);
  // In a maximum search -1 would lose to the 5 of the run before, so this shows that the old best
  // is not carried over.
  EXPECT_EQ(updatescan.fom_best(1), -1);
}

}  // namespace
}  // namespace vorix
