/*
 * Checks list-directed reading of text: splitting into values, conversion to typed variables,
 * record boundaries and the single value taken from a prompt line. The table tests drain a
 * ListReader through tokens(), while the typed tests call read() repeatedly on one reader, so an
 * expectation depends on what the reads before it consumed. A null counts as a successful read
 * that leaves the variable alone; a slash or the end of input makes read() return false.
 */
#include "fortio/list_input.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// All values of one read, nulls shown as "<null>".
std::vector<std::string> tokens(std::string_view text) {
  fortio::ListReader r(text);
  std::vector<std::string> out;
  std::string t;
  // The flag alone tells a null from a value, since t is reused from one call to the next.
  bool null = false;
  while (r.next(t, null)) out.push_back(null ? "<null>" : t);
  return out;
}

using V = std::vector<std::string>;

// A repeat count applies to what directly follows the star: 3*1.5 gives three values, but 2*
// before a blank or comma gives two nulls. In "2*,7" the comma closes the second null and adds no
// third.
TEST(ListInput, SeparatorsNullsRepeatsQuotesSlash) {
  struct {
    const char* text;
    V expected;
  } cases[] = {
      {"1 2,3 , 4", {"1", "2", "3", "4"}},
      {"1,,2", {"1", "<null>", "2"}},
      {", 2", {"<null>", "2"}},
      {"1, ,2,", {"1", "<null>", "2"}},
      {"1,\n,2", {"1", "<null>", "2"}},
      {"1\n\n 2", {"1", "2"}},
      {"3*1.5 2", {"1.5", "1.5", "1.5", "2"}},
      {"2* 7", {"<null>", "<null>", "7"}},
      {"2*,7", {"<null>", "<null>", "7"}},
      {"2*'a b'", {"a b", "a b"}},
      {"'it''s', \"say \"\"hi\"\"\"", {"it's", "say \"hi\""}},
      {"'a,/ b' c", {"a,/ b", "c"}},
      {"'spans\nrecords'", {"spansrecords"}},
      {"1 2 / 3 4", {"1", "2"}},
      {"1,/", {"1"}},
      {"/ 1", {}},
      {"name.in/x", {"name.in"}},
      {"a*b 12*", {"a*b", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>",
                   "<null>", "<null>", "<null>", "<null>", "<null>"}},
      {"\t1\r", {"1"}},
      {"", {}},
  };
  for (auto& c : cases) EXPECT_EQ(tokens(c.text), c.expected) << c.text;
}

TEST(ListInput, TypedReadsNullsKeepValuesSlashStops) {
  fortio::ListReader r("3, , .TRUE. 'Q1' 2*4.5D-1 /  9");
  int n = 0;
  double x = -1, y = 0, z = 0, w = 77;
  bool b = false;
  std::string s;
  EXPECT_TRUE(r.read(n));
  EXPECT_TRUE(r.read(x));  // null: unchanged
  EXPECT_TRUE(r.read(b));
  EXPECT_TRUE(r.read(s));
  EXPECT_TRUE(r.read(y));
  EXPECT_TRUE(r.read(z));
  EXPECT_FALSE(r.read(w));  // the slash ended the read
  EXPECT_TRUE(r.ended_by_slash());
  EXPECT_EQ(n, 3);
  EXPECT_EQ(x, -1);
  EXPECT_TRUE(b);
  EXPECT_EQ(s, "Q1");
  EXPECT_EQ(y, 0.45);
  EXPECT_EQ(z, 0.45);
  EXPECT_EQ(w, 77);
}

TEST(ListInput, BadValueThrowsAndEndIsReported) {
  fortio::ListReader r("1.5 abc");
  int n = 0;
  EXPECT_THROW(r.read(n), fortio::ReadError);  // a real is not an integer
  double x = 0;
  // The failed integer read used up 1.5, so this one meets abc, which is used up in turn.
  EXPECT_THROW(r.read(x), fortio::ReadError);
  EXPECT_FALSE(r.read(x));
  EXPECT_TRUE(r.at_end());
  EXPECT_THROW(fortio::ListReader("0*5").read(x), fortio::ReadError);
}

TEST(ListInput, EachReadStartsANewRecord) {
  std::istringstream in("1 2 3\n4 5\n6,/\n7\n");
  fortio::ListReader r(in);
  int a = 0, b = 0, c = 0;
  r.read(a);  // first READ takes one value and drops "2 3"
  r.new_read();
  r.read(b);
  r.read(c);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 4);
  EXPECT_EQ(c, 5);
  r.new_read();
  int d = 0, e = -3;
  EXPECT_TRUE(r.read(d));
  // The comma in "6,/" only closes the 6, so no null precedes the slash.
  EXPECT_FALSE(r.read(e));  // slash
  EXPECT_EQ(e, -3);
  r.new_read();
  EXPECT_TRUE(r.read(e));  // a read may also span records
  EXPECT_EQ(e, 7);
  r.new_read();
  EXPECT_FALSE(r.read(e));
  EXPECT_TRUE(r.at_end());
}

// A leading comma is a null and returns false here, unlike ListReader::read, which returns true
// for one. An unquoted path stops at its first slash, so only quotes keep it whole.
TEST(ListInput, PromptValue) {
  struct {
    const char* line;
    bool ok;
    const char* value;
  } cases[] = {{"  run1.in  trailing", true, "run1.in"},
               {"deck,other", true, "deck"},
               {"dir/deck.in", true, "dir"},
               {"'dir/my deck.in'", true, "dir/my deck.in"},
               {"", false, "keep"},
               {"   ", false, "keep"},
               {", x", false, "keep"},
               {"/", false, "keep"}};
  for (auto& c : cases) {
    std::string v = "keep";
    EXPECT_EQ(fortio::read_list_value(c.line, v), c.ok) << c.line;
    EXPECT_EQ(v, c.value) << c.line;
  }
}

}  // namespace
