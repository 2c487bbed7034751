/*
 * Builds the checkpoint table from different deck values and checks positions, kinds and the scale
 * of the four-digit file codes. Deck values go into the global state on top of set_defaults, then
 * build runs build_checkpoint_table with standard output captured. The parameterised test checks
 * rules that hold for the tables in its list, and the detail tests pin down single entries.
 * zdump.n_check changes meaning on the way: the deck gives a number of intervals, the build leaves
 * the number of table entries.
 */
#include "vorix/core/stop.h"
#include "vorix/deck/checkpoints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "vorix/core/contrl.h"
#include "vorix/core/input.h"
#include "vorix/core/state.h"
#include "vorix/core/wakefield.h"
#include "vorix/core/zdump.h"
#include "vorix/deck/defaults.h"

namespace vorix {
namespace {

struct Built {
  bool stopped = false;
  std::string out;
};

// Turns a ProgramStop into a flag, so the capture is still ended and the text printed before the
// stop can be checked.
Built build() {
  Built b;
  ::testing::internal::CaptureStdout();
  try {
    build_checkpoint_table();
  } catch (const ProgramStop&) {
    b.stopped = true;
  }
  std::fflush(stdout);
  b.out = ::testing::internal::GetCapturedStdout();
  return b;
}

// Four-digit code of a snapshot at z.
long code(double z) { return std::lround((z - zdump.name_origin) * zdump.name_scale); }

// Kinds are small whole numbers held as doubles, so exact comparison works. Table entries count
// from 1.
int count_kind(double kind) {
  int n = 0;
  for (int i = 1; i <= zdump.n_check; ++i) n += zdump.dump_kind(i) == kind;
  return n;
}

// When stop_text is set, the test returns before it reads the four expected numbers, so they are
// left at 0.
struct Case {
  const char* name;
  std::function<void()> deck;  // deck values on top of the defaults
  int n_check;                 // checkpoints in the table
  double name_scale;
  double name_origin;
  int warnings;                // warnings counted by the build
  const char* stop_text;       // non-empty: the build stops with this text
};

// The case by its name in test listings.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CheckpointTable : public ::testing::TestWithParam<Case> {};

TEST_P(CheckpointTable, BuildsSortedMergedTableWithFileCodes) {
  const Case& c = GetParam();
  reset_state();
  set_defaults();
  c.deck();
  // Read after the deck and before the build, so the last checkpoint is compared with what the
  // deck asked for.
  const double zstop = zdump.zstop;
  const Built b = build();
  if (*c.stop_text) {
    EXPECT_TRUE(b.stopped) << b.out;
    EXPECT_NE(b.out.find(c.stop_text), std::string::npos) << b.out;
    EXPECT_NE(b.out.find("          Program stops\n"), std::string::npos) << b.out;
    return;
  }
  ASSERT_FALSE(b.stopped) << b.out;
  EXPECT_EQ(zdump.n_check, c.n_check);
  EXPECT_EQ(zdump.name_scale, c.name_scale);
  EXPECT_EQ(zdump.name_origin, c.name_origin);
  EXPECT_EQ(input.n_warn, c.warnings);
  EXPECT_EQ(b.out.find("Switch to relative file name convention") != std::string::npos,
            c.warnings > 0)
      << b.out;

  // Sorted by position, the last checkpoint at "ZSTOP".
  for (int i = 2; i <= zdump.n_check; ++i) EXPECT_LE(zdump.z_dump(i - 1), zdump.z_dump(i)) << i;
  EXPECT_DOUBLE_EQ(zdump.z_dump(zdump.n_check), zstop);
  // Of neighbours closer than the tolerance at most one keeps a kind above 1.
  for (int i = 2; i <= zdump.n_check; ++i) {
    // Close entries are not removed from the table; one of them loses its snapshot kind instead.
    if (std::abs(zdump.z_dump(i) - zdump.z_dump(i - 1)) < zdump.dump_tol) {
      EXPECT_FALSE(zdump.dump_kind(i) > 1 && zdump.dump_kind(i - 1) > 1) << i;
    }
  }
  // Every snapshot position has its own four-digit code.
  long prev = -1;
  // Starting from -1 admits code 0, and strict growth rules out two snapshots with the same code.
  // Entries of kind 1 need no code and are skipped.
  for (int i = 1; i <= zdump.n_check; ++i) {
    if (zdump.dump_kind(i) < 2) continue;
    const long k = code(zdump.z_dump(i));
    EXPECT_GE(k, 0);
    EXPECT_LE(k, 9999);
    EXPECT_GT(k, prev) << i;
    prev = k;
  }
}

const Case cases[] = {
    {"Defaults",
     [] {
       contrl.emits = true;
       contrl.phases = true;
     },
     101, 100, 0, 0, ""},
    {"Zstop12m",
     [] {
       contrl.phases = true;
       // At scale 100 the end gives code 1200, which fits in four digits.
       zdump.zstop = 12;
       zdump.n_check = zdump.zphase = 100;
     },
     101, 100, 0, 0, ""},
    {"Zstop150m",
     [] {
       contrl.emits = true;
       contrl.phases = true;
       // Scale 100 would need code 15000 here, so the scale drops to 10 and the end becomes 1500.
       zdump.zstop = 150;
     },
     101, 10, 0, 0, ""},
    {"NegativeZstart",
     [] {
       contrl.emits = true;
       contrl.phases = true;
       // Positions below zero would give negative codes. The origin moves to zstart, which counts
       // as one warning, and 0.3 then has code 40.
       zdump.zstart = -0.1;
     },
     101, 100, -0.1, 1, ""},
    {"ScreenAtZstop",
     [] {
       contrl.emits = true;
       contrl.phases = true;
       // Adds an entry at the default end position: 101 + 1 = 102, although the two share one
       // snapshot.
       zdump.screen(1) = 0.3;
     },
     102, 100, 0, 0, ""},
    {"ScreensCloserThanTolerance",
     [] {
       contrl.phases = true;
       zdump.screen(1) = 0.1;
       zdump.screen(2) = 0.10005;  // merged into one snapshot position
     },
     3, 100, 0, 0, ""},
    {"ScreensCloserThanCodeResolution",
     [] {
       contrl.phases = true;
       zdump.zstop = 1.5;
       zdump.screen(1) = 0.5;
       // The screens are too far apart to merge. At scale 1000 both round to 500; at 10000 they
       // differ, but the end at 1.5 would need 15000.
       zdump.screen(2) = 0.5002;
     },
     0, 0, 0, 0, "No solution for file name definition,"},
    {"NoOutputs",
     [] {
       zdump.screen(1) = 0.1;  // screens need "PHASES" or "LANDFS"
       wakefield.n_wake = 2;
       // The wake point at 0.2 and the end at 0.3 are the two entries.
       wakefield.wk_z(1) = 0.2;
       wakefield.wk_z(2) = 0.3;  // at "ZSTOP": no wake checkpoint
     },
     2, 100, 0, 0, ""},
    {"TwoEmittancePoints",
     [] {
       contrl.emits = true;
       // Two intervals have three end points.
       zdump.n_check = 2;
     },
     3, 100, 0, 0, ""},
    {"EmptyOutputRange",
     [] {
       contrl.emits = true;
       contrl.phases = true;
       // With start and end equal there is no interval to divide, so the build must stop.
       zdump.zstop = zdump.zstart = 0.3;
       zdump.zphase = 100;
     },
     0, 0, 0, 0, "output positions coincide or are not finite numbers."},
};

INSTANTIATE_TEST_SUITE_P(Decks, CheckpointTable, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CheckpointTableDetail, DefaultsGiveOnePhaseCheckpointAtZstop) {
  set_defaults();
  contrl.emits = contrl.phases = true;
  ASSERT_FALSE(build().stopped);
  // 0.3 divided into 100 intervals gives a step of 0.003.
  for (int i = 1; i <= 101; ++i) EXPECT_NEAR(zdump.z_dump(i), 0.003 * (i - 1), 1e-15) << i;
  EXPECT_EQ(count_kind(2.0), 1);
  EXPECT_EQ(zdump.dump_kind(101), 2.0);
  EXPECT_EQ(zdump.dump_tol, 1.0e-4);
  EXPECT_EQ(code(0.3), 30);
}

TEST(CheckpointTableDetail, PhasePointsEveryNOverZphase) {
  set_defaults();
  contrl.emits = contrl.phases = true;
  zdump.zphase = 4;  // every 25th of the 100 intervals
  ASSERT_FALSE(build().stopped);
  // Snapshots fall on entries 26, 51, 76 and 101. Entry 1 also satisfies the remainder test but
  // lies at the start, where none is wanted.
  for (int i = 1; i <= 101; ++i)
    EXPECT_EQ(zdump.dump_kind(i), (i - 1) % 25 == 0 && i > 1 ? 2.0 : 1.0) << i;
  // 0.075 * 100 = 7.5, which lround takes away from zero to 8.
  EXPECT_EQ(code(0.075), 8);  // 0.3/4 apart: codes in centimetres
}

TEST(CheckpointTableDetail, ScreenAtZstopMergesIntoOnePhaseCheckpoint) {
  set_defaults();
  contrl.emits = contrl.phases = true;
  zdump.screen(1) = 0.3;
  zdump.scr_xrot(1) = 0.25;
  ASSERT_FALSE(build().stopped);
  ASSERT_EQ(zdump.n_check, 102);
  // Both entries sit at 0.3; the first keeps the snapshot and the second is lowered to kind 1.
  EXPECT_EQ(zdump.dump_kind(101), 2.0);
  EXPECT_EQ(zdump.dump_kind(102), 1.0);
  // The screen number survives only when the screen entry was the later one.
  EXPECT_TRUE(zdump.dump_index(101) == 0 || zdump.dump_index(101) == 1);
  // The build replaces a tilt angle by tan(pi/2 - angle), here about 3.92. An angle of 0 stays 0,
  // as the next check shows, instead of becoming a huge tangent.
  EXPECT_DOUBLE_EQ(zdump.scr_xrot(1), std::tan(1.570796326795 - 0.25));
  EXPECT_EQ(zdump.scr_yrot(1), 0.0);
}

TEST(CheckpointTableDetail, TiltedScreenKeepsItsNumberAndScreenBeyondZstopIsIgnored) {
  set_defaults();
  contrl.phases = true;
  zdump.screen(1) = 0.2;
  zdump.scr_yrot(1) = -0.5;
  zdump.screen(2) = 0.1;  // untilted
  zdump.screen(3) = 0.4;  // beyond "ZSTOP"
  zdump.scr_xrot(3) = 0.5;
  ASSERT_FALSE(build().stopped);
  ASSERT_EQ(zdump.n_check, 3);  // "ZSTOP" alone (one emittance point) and two screens
  // Sorting puts screen 2 first. Being untilted it gets index 0, while the tilted screen 1 keeps
  // its number.
  EXPECT_EQ(zdump.z_dump(1), 0.1);
  EXPECT_EQ(zdump.dump_index(1), 0);
  EXPECT_EQ(zdump.z_dump(2), 0.2);
  EXPECT_EQ(zdump.dump_index(2), 1);
  EXPECT_EQ(count_kind(2.0), 3);
  EXPECT_DOUBLE_EQ(zdump.scr_yrot(1), std::tan(1.570796326795 + 0.5));
  // Still the angle from the deck, since a screen past the end is not converted.
  EXPECT_EQ(zdump.scr_xrot(3), 0.5);
  EXPECT_EQ(code(0.1), 10);
  EXPECT_EQ(code(0.2), 20);
}

TEST(CheckpointTableDetail, ReverseOutputGivesDescendingTable) {
  set_defaults();
  contrl.emits = contrl.phases = contrl.reverse_output = true;
  zdump.zstart = 0.3;
  zdump.zstop = 0.0;
  zdump.n_check = 10;
  ASSERT_FALSE(build().stopped);
  ASSERT_EQ(zdump.n_check, 11);
  // With the start above the end the step is -0.03, so positions fall from 0.3 to 0 and the
  // snapshot stays on the last entry.
  for (int i = 1; i <= 11; ++i) EXPECT_NEAR(zdump.z_dump(i), 0.3 - 0.03 * (i - 1), 1e-15) << i;
  EXPECT_EQ(zdump.dump_kind(11), 2.0);
  EXPECT_EQ(zdump.name_scale, 100);
}

TEST(CheckpointTableDetail, WakeCheckpointsBeforeZstop) {
  set_defaults();
  contrl.emits = true;
  zdump.n_check = 3;
  wakefield.n_wake = 1;
  wakefield.wk_z(1) = 0.05;
  ASSERT_FALSE(build().stopped);
  // Three intervals give 0, 0.1, 0.2 and 0.3; the wake point at 0.05 is sorted in as the second of
  // five entries.
  ASSERT_EQ(zdump.n_check, 5);
  EXPECT_EQ(zdump.z_dump(2), 0.05);
  EXPECT_EQ(zdump.dump_kind(2), 3.0);
  // The end point has kind 2 even though the deck leaves phases off.
  EXPECT_EQ(count_kind(2.0), 1);
}

}  // namespace
}  // namespace vorix
