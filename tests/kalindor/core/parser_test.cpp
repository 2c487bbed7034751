// The tokenizer, the global commands and the generic body readers.
#include "kalindor/core/parser.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>
#include <ostream>

#include "input_fixture.h"
#include "kalindor/driver/prototype.h"

namespace kalindor_test {
namespace {

using kalindor::ficom;

// Feeds short texts to the tokenizer and the readers built on it, and checks the words, kinds,
// values, error flags and screen messages that come back. A test writes its text as the main input
// with open_main, adds include files with write, then pulls words all at once through words or
// singly through gettok, getcmd and getags. The read position is shared by these calls, so each
// one goes on where the last stopped, and later checks depend on what earlier ones consumed. Tests
// that name an include point ficom.indir at the test's directory before the first word is read.
struct TokenCase {
  const char* what;
  std::string input;
  std::vector<std::string> words;
};

// The case by what it shows in test listings.
void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.what; }

// WithParamInterface adds the case parameter to the existing InputTest fixture, so the
// parameterized cases use the same open_main and words helpers as the plain tests.
class Tokenizer : public InputTest, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(Tokenizer, GivesTheWordsOfTheInput) {
  const TokenCase& c = GetParam();
  open_main(c.input);
  int error = 0;
  EXPECT_EQ(words(error), c.words) << c.what;
  // Running out of input is a normal end of the word list, so error stays 0 even for a text
  // without a final newline.
  EXPECT_EQ(error, 0);
}

// 40 characters more than a word keeps, so the case built from it shows the cut at 80.
const std::string long_word(120, 'w');

// The limits are met from both sides. A card of 399 c and a d is exactly 400 characters and
// passes, though its word is cut to 80 and loses the d. An a followed by 500 blanks is 501 columns
// and passes too, because only blanks lie beyond column 400.
INSTANTIATE_TEST_SUITE_P(
    Cases, Tokenizer,
    ::testing::Values(
        TokenCase{"blanks only", "forces { sbox = 1 shield = 2 }\n",
                  {"forces", "{", "sbox", "=", "1", "shield", "=", "2", "}"}},
        TokenCase{"commas, semicolons, no blanks around =", "forces{sbox=1,shield=2;}\n",
                  {"forces", "{", "sbox", "=", "1", "shield", "=", "2", "}"}},
        TokenCase{"separators at the start of a card", ",; a\n;b\n", {"a", "b"}},
        TokenCase{"all seven special characters", "x(a)[b]{c}=d\n",
                  {"x", "(", "a", ")", "[", "b", "]", "{", "c", "}", "=", "d"}},
        TokenCase{"comment after a blank", "v = 1.5 ! the value\n", {"v", "=", "1.5"}},
        TokenCase{"! inside a word is a character", "v = 1.5!note\n", {"v", "=", "1.5!note"}},
        TokenCase{"blank and comment cards are skipped", "\n    \n! all comment\n  a\n\n", {"a"}},
        TokenCase{"capitals and quotes stay as written", "Lattice 'q' \"r\"\n",
                  {"Lattice", "'q'", "\"r\""}},
        TokenCase{"a tab is a word character", "\ta b\n", {"\ta", "b"}},
        TokenCase{"no newline at the end", "a b", {"a", "b"}},
        TokenCase{"words are cut to 80 characters", long_word + " z\n",
                  {std::string(80, 'w'), "z"}},
        TokenCase{"a card of 400 characters", std::string(399, 'c') + "d\n",
                  {std::string(80, 'c')}},
        TokenCase{"blanks beyond column 400 are no loss", std::string("a").append(500, ' ').append("\nb\n"),
                  {"a", "b"}}));

TEST_F(InputTest, GettokKeepsAWholeCardAndKinds) {
  open_main(std::string(399, 'c') + "d\n{\n");
  std::string tok;
  int len = 0;
  // Starts at a value no token here has, so the 0 expected below must have been written by gettok.
  int kind = -1;
  int error = 0;
  kalindor::gettok(tok, len, kind, error);
  EXPECT_EQ(error, 0);
  // gettok does not apply the cut to 80 characters: the word comes back with all 400, the closing
  // d included. Kind 0 is an ordinary word, kind 1 a special character.
  EXPECT_EQ(len, 400);
  EXPECT_EQ(tok.back(), 'd');
  EXPECT_EQ(kind, 0);
  kalindor::gettok(tok, len, kind, error);
  EXPECT_EQ(tok, "{");
  EXPECT_EQ(len, 1);
  EXPECT_EQ(kind, 1);
}

TEST_F(InputTest, ACardLongerThan400CharactersStopsNamingFileAndLine) {
  open_main("a\n" + std::string(401, 'x') + "\n");
  int error = 0;
  std::vector<std::string> got;
  const std::string out = screen([&] { got = words(error); });
  EXPECT_EQ(got, std::vector<std::string>{"a"});
  EXPECT_NE(error, 0);
  EXPECT_NE(out.find("card longer than 400 characters"), std::string::npos) << out;
  EXPECT_NE(out.find("in line 2 of file " + path("kalndr.in").string()), std::string::npos) << out;
}

TEST_F(InputTest, IncludeResumesTheCardAfterTheFileBlock) {
  write("inc", "a\nb ! comment\n");
  // The #file block stands in the middle of a card, so the rest of that card, y z, has to be kept
  // while inc is read and delivered before the next card, w.
  open_main("x #file { name = inc } y z\nw\n");
  ficom.indir = dir_.string();
  int error = 0;
  EXPECT_EQ(words(error), (std::vector<std::string>{"x", "a", "b", "y", "z", "w"}));
  EXPECT_EQ(error, 0);
}

TEST_F(InputTest, EofEndsAnIncludeOrTheMainInput) {
  write("inc", "a #eof never\n");
  open_main("#file { name = inc } b #eof c\nd\n");
  ficom.indir = dir_.string();
  int error = 0;
  // #eof drops the rest of its card as well as the cards after it: never is lost from inc, c and d
  // from the main input.
  EXPECT_EQ(words(error), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(error, 0);
  // The main input is closed: a further #eof has no file to close.
  std::string w;
  const std::string out = screen([&] { kalindor::getcmd(w, error); });
  EXPECT_EQ(error, 1);
  EXPECT_EQ(out, msg_line("error in fiio2: no file to close") + msg_line("error in getcmd") +
                     msg_line("error in getcmd"));
}

TEST_F(InputTest, NineIncludeLevelsWorkAndATenthFails) {
  // Each file includes the next one before its own word, so the words come out deepest first: the
  // text after an include waits until the whole chain below it is read.
  for (int k = 1; k <= 9; ++k)
    write("inc" + std::to_string(k),
          "#file { name = inc" + std::to_string(k + 1) + " } t" + std::to_string(k) + "\n");
  // Not reached in the first half, where inc9 is replaced by a plain word; it becomes the tenth
  // level once inc9 includes it.
  write("inc10", "deep\n");
  // Nine levels: the ninth file is the deepest one.
  write("inc9", "deep9\n");
  open_main("#file { name = inc1 } after\n");
  ficom.indir = dir_.string();
  int error = 0;
  EXPECT_EQ(words(error), (std::vector<std::string>{"deep9", "t8", "t7", "t6", "t5", "t4", "t3",
                                                    "t2", "t1", "after"}));
  EXPECT_EQ(error, 0);

  write("inc9", "#file { name = inc10 } t9\n");
  open_main("#file { name = inc1 } after\n");
  ficom.indir = dir_.string();
  std::vector<std::string> got;
  const std::string out = screen([&] { got = words(error); });
  // With every include ahead of its file's own word, the failure at the deepest level comes before
  // a single word is delivered.
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(error, 1);
  // A search with rfind from position 0 can match only at the start, so this asks that the output
  // begins with these three messages and leaves open what follows.
  EXPECT_EQ(out.rfind(msg_line("error in fiio1: too many files") + msg_line("error in getcmd") +
                          msg_line("error in getcmd"),
                      0),
            0u)
      << out;
  EXPECT_EQ(ficom.iunit, 19);
}

TEST_F(InputTest, GlobalCommandFaults) {
  struct Case {
    const char* input;
    std::string first_message;
  };
  // The three cases fail at successive stages of a global command: its name, the keyword inside
  // its block, and the opening of the file it names.
  for (const Case& c :
       {Case{"#include { name = x }\n", "unknown global command"},
        Case{"#file { nam = x }\n", "io error in getspc, expected:"},
        Case{"#file { name = missing }\n", "error in fiio1: cannot open file"}}) {
    open_main(c.input);
    ficom.indir = dir_.string();
    int error = 0;
    std::string w;
    const std::string out = screen([&] { kalindor::getcmd(w, error); });
    EXPECT_NE(error, 0) << c.input;
    EXPECT_EQ(out.rfind(msg_line(c.first_message), 0), 0u) << out;
    EXPECT_NE(out.find(msg_line("error in getcmd")), std::string::npos) << out;
  }
  // The missing include is named, and reading it did not create it.
  EXPECT_FALSE(fs::exists(path("missing")));
}

TEST_F(InputTest, ValuesAreNotGlobalCommands) {
  open_main("v #eof\n");
  std::string value;
  int kind = -1;
  int error = 0;
  kalindor::getags(value, kind, error);
  EXPECT_EQ(value, "v");
  kalindor::getags(value, kind, error);
  // getcmd would close the file here; getags hands the same text over as an ordinary word of kind
  // 0.
  EXPECT_EQ(value, "#eof");
  EXPECT_EQ(kind, 0);
  // The end of the file reached where a value is expected reads as "#eof" too.
  kalindor::getags(value, kind, error);
  // With error still 0, a caller cannot tell the real end of the file from a written #eof.
  EXPECT_EQ(value, "#eof");
  EXPECT_EQ(error, 0);
}

// A keyword table of four keywords: alpha with two values, flag with none,
// beta with one, and off, which is not enabled.
struct Body {
  std::array<std::string, 4> names{"alpha", "flag", "beta", "off"};
  // Running ends of each keyword's values, so a keyword has its own entry less the one before:
  // alpha 2 - 0 = 2, flag 2 - 2 = 0, beta 3 - 2 = 1, off 4 - 3 = 1. Beta's value therefore lands
  // in values[2].
  std::array<int, 4> last{2, 2, 3, 4};
  std::array<bool, 4> enabled{true, true, true, false};
  std::array<std::string, 4> values;
  std::array<int, 4> kinds{};
  // All true at the start, so a false after read was written by assign.
  std::array<bool, 4> given{true, true, true, true};
  // The number of value slots assign may use. A test lowers it to provoke the overflow check.
  int total = 4;
  int read(int& error) {
    kalindor::assign(kalindor::getcmd, kalindor::getags, 4, names, last, total, values, enabled,
                     given, kinds, error);
    return error;
  }
};

TEST_F(InputTest, AssignReadsKeywordsInAnyOrder) {
  // The number of values comes from the table, not from the text: beta takes the one word after =,
  // here a brace, which does not open a block. Flag takes neither = nor a value.
  open_main("{ beta = { flag, alpha=1 2.5 } next\n");
  Body b;
  int error = 0;
  EXPECT_EQ(b.read(error), 0);
  EXPECT_EQ(b.values[0], "1");
  EXPECT_EQ(b.values[1], "2.5");
  EXPECT_EQ(b.values[2], "{");
  EXPECT_EQ(b.kinds[0], 0);
  EXPECT_EQ(b.kinds[2], 1);
  EXPECT_EQ(b.given, (std::array<bool, 4>{true, true, true, true}));  // off keeps its flag
  std::string w;
  kalindor::getcmd(w, error);
  // assign has consumed the closing brace, so the next read starts behind the body.
  EXPECT_EQ(w, "next");
}

TEST_F(InputTest, AssignKeepsTheLaterValueAndClearsGivenFlags) {
  open_main("{ beta = 1 beta = 2 }\n");
  Body b;
  int error = 0;
  EXPECT_EQ(b.read(error), 0);
  EXPECT_EQ(b.values[2], "2");
  // Alpha and flag were enabled but absent and are cleared; off is not enabled and keeps its true.
  EXPECT_EQ(b.given, (std::array<bool, 4>{false, false, true, true}));
}

TEST_F(InputTest, AssignFaults) {
  struct Case {
    const char* input;
    int total;
    std::string message;
  };
  // Keywords are compared with their case, and one that is not enabled fails like an unknown one.
  // In the last case beta ends at slot 3 while only 2 are allowed, so 3 > 2 is reported.
  for (const Case& c : {Case{"{ Alpha = 1 2 }", 4, "error in assign: unknown identifyer"},
                        Case{"{ off = 1 }", 4, "error in assign: unknown identifyer"},
                        Case{"{ beta 1 }", 4, "io error in getspc, expected:"},
                        Case{"beta = 1 }", 4, "io error in getspc, expected:"},
                        Case{"{ beta = 1 }", 2, "error in assign: n2.gt.nuvmax"}}) {
    open_main(std::string(c.input) + "\n");
    Body b;
    b.total = c.total;
    int error = 0;
    const std::string out = screen([&] { b.read(error); });
    EXPECT_EQ(error, 1) << c.input;
    EXPECT_EQ(out.rfind(msg_line(c.message), 0), 0u) << c.input << "\n" << out;
  }
}

TEST_F(InputTest, AnEndOfInputInsideABodyIsReadAsExit) {
  open_main("{ beta = 1\n");
  Body b;
  int error = 0;
  const std::string out = screen([&] { b.read(error); });
  EXPECT_EQ(error, 1);
  // The end of input arrives as a word that is not in the table, hence this message and no other.
  EXPECT_EQ(out, msg_line("error in assign: unknown identifyer"));
}

TEST_F(InputTest, RealListsLeaveMissingEntriesUndefined) {
  // Both Fortran exponent forms are read: D in place of E, and a bare sign after the digits, so
  // 1.0-100 is 1e-100.
  open_main("{ 1.0D+00 1.0-100 } { .5 +3 2e-3 -7 } { 1 2 3 4 5 } { 1 x }\n");
  std::array<double, 4> v{};
  int error = 0;
  kalindor::getrar(kalindor::getags, v, 4, error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(v[0], 1.0);
  EXPECT_DOUBLE_EQ(v[1], 1e-100);
  // The array started as zeros, so the marker was written by getrar for the entries the list left
  // out.
  EXPECT_EQ(v[2], kalindor::undefined_real);
  EXPECT_EQ(v[3], kalindor::undefined_real);
  kalindor::getrar(kalindor::getags, v, 4, error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(v, (std::array<double, 4>{0.5, 3.0, 2e-3, -7.0}));
  // Four values fill the array, after which only a closing brace is accepted; the 5 fails.
  std::string out = screen([&] { kalindor::getrar(kalindor::getags, v, 4, error); });
  EXPECT_EQ(error, 1);
  EXPECT_EQ(out, msg_line("io error in getspc, expected:") + msg_line("}"));
  // The fifth value was the token that failed; the list is not resumed.
  open_main("{ 1 x }\n");
  out = screen([&] { kalindor::getrar(kalindor::getags, v, 4, error); });
  EXPECT_NE(error, 0);
  EXPECT_EQ(out, "");  // a conversion failure has no message of its own
}

TEST_F(InputTest, IntegerListsRejectReals) {
  open_main("{ 7 -2 } { 1 2.5 }\n");
  std::array<int, 3> v{};
  int error = 0;
  kalindor::getiar(kalindor::getags, v, 3, error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(v, (std::array<int, 3>{7, -2, kalindor::undefined_int}));
  kalindor::getiar(kalindor::getags, v, 3, error);
  // 2.5 is refused, not truncated to 2.
  EXPECT_NE(error, 0);
}

TEST_F(InputTest, SkipperPassesNestedBlocksAndRunsIncludes) {
  write("inc", "{ c\n}\n");
  // The skipper takes the opening brace itself and counts depth: 1, 2 at b and back to 1, 2 and 1
  // again through inc, then 0 at the last brace. Braces inside the included file count like those
  // on the card.
  open_main("{ a { b } #file { name = inc } } next\n");
  ficom.indir = dir_.string();
  int error = 0;
  kalindor::lyrskp(error);
  EXPECT_EQ(error, 0);
  std::string w;
  kalindor::getcmd(w, error);
  EXPECT_EQ(w, "next");
}

TEST_F(InputTest, SkipperThatMeetsTheEndOfInputFails) {
  open_main("{ a {\n");
  int error = 0;
  const std::string out = screen([&] { kalindor::lyrskp(error); });
  EXPECT_NE(error, 0);
  EXPECT_NE(out.find(msg_line("error in lyrass")), std::string::npos) << out;
}

TEST_F(InputTest, TemplateLayer) {
  open_main("{ layer_id_1 { name3 = 4 name1 = 1.5 } }\n{ layer_id_1 { } layer_id_1 { } }\n");
  double v1 = 0;
  double v2 = 0;
  int error = 0;
  kalindor::lyrllo(v1, v2, error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(v1, 1.5);
  // name3 was given but is not among the two results; the second stays undefined, and its starting
  // 0 is overwritten.
  EXPECT_EQ(v2, kalindor::undefined_real);
  const std::string out = screen([&] { kalindor::lyrllo(v1, v2, error); });
  EXPECT_EQ(error, 1);
  EXPECT_EQ(out, msg_line("error in lyrllo"));
}

TEST(Conversions, FreeFormatNumbersAndYes) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  for (const Case& c : {Case{"1", true, 1}, Case{"1.5", true, 1.5}, Case{"2e-3", true, 2e-3},
                        Case{"1.0D+00", true, 1}, Case{"+3", true, 3}, Case{"yes", false, 0},
                        Case{"1.5!x", false, 0}}) {
    double v = 0;
    int error = 0;
    kalindor::cvreal(c.text, v, error);
    EXPECT_EQ(error == 0, c.ok) << c.text;
    // What v holds after a failed conversion is left unchecked, so callers should go by error
    // alone.
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
  EXPECT_TRUE(kalindor::cvyes("yes"));
  // Only the exact lower-case word counts as yes; other text gives false, not an error.
  EXPECT_FALSE(kalindor::cvyes("Yes"));
  EXPECT_FALSE(kalindor::cvyes("no"));
}

}  // namespace
}  // namespace kalindor_test
