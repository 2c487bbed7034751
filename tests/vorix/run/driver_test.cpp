/*
 * Table-driven checks of three driver helpers: deriving the base and deck file names from an
 * argument, deciding whether checkpoints limit the step, and formatting elapsed time. The cases
 * are independent, and a failure prints the input that caused it.
 */
#include "vorix/run/driver.h"

#include <gtest/gtest.h>

#include <string>

namespace vorix {
namespace {

TEST(DeckFileNames, NameRules) {
  struct Case {
    std::string arg, base, deck;
  };
  // Expected values imply one lowercase ".in" is removed before one trailing dot: "ab..in" becomes
  // "ab." and then "ab", while "x.in." loses just its dot. The two-character "a." keeps its dot,
  // unlike "gun.".
  const Case cases[] = {
      {"gun.in", "gun", "gun.in"},
      {"gun.", "gun", "gun.in"},
      {"gun", "gun", "gun.in"},
      {"a.in", "a", "a.in"},
      {"ab..in", "ab", "ab.in"},
      {"x.in.", "x.in", "x.in.in"},
      {"GUN.IN", "GUN.IN", "GUN.IN.in"},
      {"ab", "ab", "ab.in"},
      {"a.", "a.", "a..in"},
      {".in", "", ".in"},
      {"", "", ".in"},
      {"two words.in", "two", "two.in"},    // cut at the first blank
      {"dir/run.in", "dir/run", "dir/run.in"},
      {std::string(80, 'z'), std::string(80, 'z'), std::string(80, 'z') + ".in"},  // used whole
      {std::string(79, 'z'), std::string(79, 'z'), std::string(79, 'z') + ".in"},
      {std::string(197, 'z') + ".in", std::string(197, 'z'), std::string(197, 'z') + ".in"},
  };
  for (const Case& c : cases) {
    // Non-empty starting values expose an output left unassigned, which the empty-base cases would
    // otherwise miss.
    std::string base = "old", deck = "old";
    deck_file_names(c.arg, base, deck);
    EXPECT_EQ(base, c.base) << "'" << c.arg << "'";
    EXPECT_EQ(deck, c.deck) << "'" << c.arg << "'";
  }
}

TEST(CheckpointsLimitStep, ThreeQuartersOfTheSteps) {
  struct Case {
    int n_check, n_skip, n_step;
    bool warn;
  };
  // The 134-step rows also catch truncation: 100.5 cut to 100 would wrongly warn.
  const Case cases[] = {
      {100, 0, 133, true},    // 100 >= 99.75
      {100, 0, 134, false},   // 100 < 100.5
      {103, 3, 133, true},    // checkpoints already behind the bunch do not count
      {103, 3, 134, false},
      {75, 0, 100, true},     // equality warns
      {0, 0, 0, true},        // no step and no checkpoint
      {10, 0, 0, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(checkpoints_limit_step(c.n_check, c.n_skip, c.n_step), c.warn)
        << c.n_check << " " << c.n_skip << " " << c.n_step;
}

TEST(ElapsedTimeText, HoursMinutesSeconds) {
  struct Case {
    float dt;
    std::string text;
  };
  // Padding counts, and zero minutes are omitted: 3735 s splits into 3600 + 120 + 15, but 3600 s
  // shows no minutes.
  const Case cases[] = {
      {0.5f, "  0.50 sec"},
      {3.45f, "  3.45 sec"},
      {61.0f, "  1 min  1.00 sec"},
      {3600.0f, "      1 h  0.00 sec"},
      {3735.0f, "      1 h  2 min 15.00 sec"},
      {0.0f, "  0.00 sec"},
  };
  for (const Case& c : cases) EXPECT_EQ(elapsed_time_text(c.dt), c.text) << c.dt;
}

}  // namespace
}  // namespace vorix
