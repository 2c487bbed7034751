#include "vorix/run/driver.h"

#include <gtest/gtest.h>

#include <string>

namespace vorix {
namespace {

TEST(DeckFileNames, NameRules) {
  struct Case {
    std::string arg, base, deck;
  };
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
      {std::string(80, 'z'), "", ".in"},     // no blank in 80 characters
      {std::string(79, 'z'), std::string(79, 'z'), std::string(79, 'z') + ".in"},
  };
  for (const Case& c : cases) {
    std::string base = "old", deck = "old";
    deck_file_names(c.arg, base, deck);
    EXPECT_EQ(base, c.base) << "'" << c.arg << "'";
    EXPECT_EQ(deck, c.deck) << "'" << c.arg << "'";
  }
}

TEST(ElapsedTimeText, HoursMinutesSeconds) {
  struct Case {
    float dt;
    std::string text;
  };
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
