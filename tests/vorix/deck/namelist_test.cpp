/*
 * Checks the namelist reader and writer on one small group in local storage, without the global
 * blocks of the deck. Text goes into a Deck, Store::keys() ties each name to a member through a
 * pair of callbacks, and read_group stores through them and returns a status and a message.
 * Store::dump() turns all members into text, so that a test also sees members that should have
 * stayed as they were. A Deck remembers its position, so successive reads go on from one copy of a
 * group to the next. The callbacks point into their Store, which must outlive the keys.
 */
#include "vorix/deck/namelist.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <sstream>

namespace {

using vorix::nml::Deck;
using vorix::nml::Keyword;
using vorix::nml::Kind;
using vorix::nml::Status;
using vorix::nml::Value;

// A small group &G over local storage: one of each kind, a 2D array with a
// lower bound of 0, a text array cut to 8 characters.
struct Store {
  // N and X start with values other than zero, so an element the reader skips can be told from one
  // it set to 0.
  int n = 7;
  std::array<double, 5> x{9, 9, 9, 9, 9};  // X(5)
  // The first subscript runs fastest: G(i,j) is at position (i - 1) + 3 * j, so G(2,1) is element
  // 4.
  std::array<double, 12> g{};              // G(3, 0:3)
  bool flag = false;
  std::array<double, 6> c{};               // C(3) complex
  // The texts start as full eight blanks, the form the store callback also leaves them in.
  std::array<std::string, 3> t{std::string(8, ' '), std::string(8, ' '), std::string(8, ' ')};  // T(3) CHARACTER(8)
  int w = 0;                               // W, a scalar

  // The callbacks capture this, so the keys of a copied Store would still write to the one they
  // were made from; each Store needs its own call.
  std::vector<Keyword> keys() {
    std::vector<Keyword> k(7);
    k[0].name = "N";
    k[0].kind = Kind::integer;
    // A scalar has just one element, so the position is ignored.
    k[0].store = [this](std::size_t, const Value& v) { n = v.i; };
    k[0].fetch = [this](std::size_t) { Value v; v.i = n; return v; };
    k[1].name = "X";
    k[1].rank = 1;
    // The lower bound keeps its default of 1, as the bounds (1:5) in the error messages show.
    k[1].hi[0] = 5;
    k[1].store = [this](std::size_t p, const Value& v) { x[p] = v.re; };
    k[1].fetch = [this](std::size_t p) { Value v; v.re = x[p]; return v; };
    k[2].name = "G";
    k[2].rank = 2;
    k[2].hi[0] = 3;
    // The only bound here that starts at 0, which makes G(1,0) its first element.
    k[2].lo[1] = 0;
    k[2].hi[1] = 3;
    k[2].store = [this](std::size_t p, const Value& v) { g[p] = v.re; };
    k[2].fetch = [this](std::size_t p) { Value v; v.re = g[p]; return v; };
    k[3].name = "FLAG";
    k[3].kind = Kind::logical;
    k[3].store = [this](std::size_t, const Value& v) { flag = v.b; };
    k[3].fetch = [this](std::size_t) { Value v; v.b = flag; return v; };
    k[4].name = "C";
    k[4].kind = Kind::complex;
    k[4].rank = 1;
    k[4].hi[0] = 3;
    // The position counts complex elements, each taking two doubles: C(2) has position 1 and fills
    // c[2] and c[3].
    k[4].store = [this](std::size_t p, const Value& v) { c[2 * p] = v.re, c[2 * p + 1] = v.im; };
    k[4].fetch = [this](std::size_t p) { Value v; v.re = c[2 * p], v.im = c[2 * p + 1]; return v; };
    k[5].name = "T";
    k[5].kind = Kind::character;
    k[5].rank = 1;
    k[5].hi[0] = 3;
    // Padding before cutting gives exactly 8 characters in either case: "ab" gains six blanks, and
    // "abcdefghij" becomes "abcdefgh".
    k[5].store = [this](std::size_t p, const Value& v) { t[p] = (v.s + std::string(8, ' ')).substr(0, 8); };
    k[5].fetch = [this](std::size_t p) { Value v; v.s = t[p]; return v; };
    k[6].name = "W";
    k[6].kind = Kind::integer;
    k[6].store = [this](std::size_t, const Value& v) { w = v.i; };
    k[6].fetch = [this](std::size_t) { Value v; v.i = w; return v; };
    return k;
  }

  // Every member as text, for comparing states.
  std::map<std::string, std::string> dump() const {
    std::map<std::string, std::string> m;
    // Streams print six significant digits by default, so two reals that differ only beyond that
    // look alike in the dump.
    auto list = [](auto const& a) {
      std::ostringstream o;
      for (std::size_t i = 0; i < a.size(); ++i) o << (i ? " " : "") << a[i];
      return o.str();
    };
    m["N"] = std::to_string(n);
    m["X"] = list(x);
    m["G"] = list(g);
    m["FLAG"] = flag ? "T" : "F";
    m["C"] = list(c);
    m["T"] = "[" + t[0] + "][" + t[1] + "][" + t[2] + "]";
    m["W"] = std::to_string(w);
    return m;
  }
};

// Values fill consecutive elements from the first one addressed, and an empty value or a bare
// repeat count skips elements: "x=1, 2*, 4" sets X(1), passes over X(2) and X(3) and sets X(4). A
// section limits and orders the targets, so x(1:5:2) takes its three values to 1, 3 and 5, and
// g(1,0:3) goes to positions 0, 3, 6 and 9.
TEST(NamelistSyntax, CasesOfValidInput) {
  struct Case {
    const char* text;
    // Names only the members that differ from a new Store. An empty map means nothing changed in
    // the end, as when flag is set to true and then back to false.
    std::map<std::string, std::string> changed;
  } cases[] = {
      {"&G n=3 x=1.5 /", {{"N", "3"}, {"X", "1.5 9 9 9 9"}}},
      {"&g\n N = 4, X(2) = 2.0 /", {{"N", "4"}, {"X", "9 2 9 9 9"}}},
      {"&G x(3)=1,2,3 /", {{"X", "9 9 1 2 3"}}},
      {"&G x=3*0.5, 2 /", {{"X", "0.5 0.5 0.5 2 9"}}},
      {"&G x=1, 2*, 4 /", {{"X", "1 9 9 4 9"}}},
      {"&G x=1,,3 /", {{"X", "1 9 3 9 9"}}},
      {"&G x= ,2 /", {{"X", "9 2 9 9 9"}}},
      {"&G x = 1 , , 3 /", {{"X", "1 9 3 9 9"}}},
      {"&G x(2:4)=1,2,3 /", {{"X", "9 1 2 3 9"}}},
      {"&G x(1:5:2)=1,2,3 /", {{"X", "1 9 2 9 3"}}},
      {"&G x(4:)=1,2 /", {{"X", "9 9 9 1 2"}}},
      {"&G x(2:4)=1 /", {{"X", "9 1 9 9 9"}}},
      {"&G g(2,1)=5,6 /", {{"G", "0 0 0 0 5 6 0 0 0 0 0 0"}}},
      {"&G g(:,2)=1,2,3 /", {{"G", "0 0 0 0 0 0 1 2 3 0 0 0"}}},
      {"&G g(1,0:3)=4*7 /", {{"G", "7 0 0 7 0 0 7 0 0 7 0 0"}}},
      {"&G g=12*1 /", {{"G", "1 1 1 1 1 1 1 1 1 1 1 1"}}},
      {"&G c(2)=(1.0,-2.5D0) /", {{"C", "0 0 1 -2.5 0 0"}}},
      {"&G c=2*( 0 , 1 ) /", {{"C", "0 1 0 1 0 0"}}},
      {"&G c=(1,\n 2) /", {{"C", "1 2 0 0 0 0"}}},
      {"&G t='it''s', \"say \"\"x\"\"\" /", {{"T", "[it's    ][say \"x\" ][        ]"}}},
      {"&G t(3)='abcdefghij' /", {{"T", "[        ][        ][abcdefgh]"}}},
      {"&G t(2)='a/b!c&d' /", {{"T", "[        ][a/b!c&d ][        ]"}}},
      {"&G t=2*'ab' /", {{"T", "[ab      ][ab      ][        ]"}}},
      {"&G ! comment\n n=5 ! five /\n x=1 !/ not the end\n /", {{"N", "5"}, {"X", "1 9 9 9 9"}}},
      {"&G x=1,\n 2,\n\n 3\n /", {{"X", "1 2 3 9 9"}}},
      {"&G flag=.TRUE. /", {{"FLAG", "T"}}},
      {"&G flag=t n=2 /", {{"FLAG", "T"}, {"N", "2"}}},
      {"&G flag=T,n=2 /", {{"FLAG", "T"}, {"N", "2"}}},
      {"&G flag=.true. flag=.false. /", {}},
      {"&G n=1 &END", {{"N", "1"}}},
      {"&G n=1\n &end", {{"N", "1"}}},
      {"&G x=1.0D+00, 1.0-1, .5, +3, 2E1 /", {{"X", "1 0.1 0.5 3 20"}}},
      {"&G n=-2 w=+3 /", {{"N", "-2"}, {"W", "3"}}},
      {"&H n=1 /\n&G n=2 /", {{"N", "2"}}},
      {"&GX n=1 /\n&G n=2 /", {{"N", "2"}}},
      {"  &G\n n =3, x (2) = 4 /", {{"N", "3"}, {"X", "9 4 9 9 9"}}},
      {"&G\tn=3\t/", {{"N", "3"}}},
      {"&G n=3 /   ! w=5 stays a comment", {{"N", "3"}}},
      {"&G n=3 &END ! done", {{"N", "3"}}},
      {"&G /", {}},
      {"&G x=1 2 3 /", {{"X", "1 2 3 9 9"}}},
      {"&G x=1, 2, n=4 /", {{"X", "1 2 9 9 9"}, {"N", "4"}}},
  };
  for (const Case& c : cases) {
    Store s;
    // Taken before the read, then overlaid with the changes, so a stray write to any other member
    // fails the case.
    auto expected = s.dump();
    for (const auto& [k, v] : c.changed) expected[k] = v;
    Deck d("t.in", c.text);
    auto keys = s.keys();
    auto r = vorix::nml::read_group(d, "G", keys);
    EXPECT_EQ(r.status, Status::ok) << c.text << "\n" << r.message;
    // The whole state is compared, not only the members the text mentions.
    EXPECT_EQ(s.dump(), expected) << c.text;
  }
}

// Each case fails at its first fault. The room in "too many values" counts from the first element
// addressed: x(4) leaves 2. The line is that of the fault, except for a group left open, where it
// is the opening line. In the case with the huge negative stride, the second subscript is 5 -
// 9223372036854775807 = -9223372036854775802, which still fits in a long; one more step would not.
TEST(NamelistSyntax, CasesOfBadInput) {
  struct Case {
    const char* text;
    // The complete text of the message, including the group, the line counted from 1 and the name
    // given to the Deck.
    const char* message;
  } cases[] = {
      {"&G\n nn=1 /", "unknown keyword \"NN\" in &G at line 2 of t.in"},
      {"&G n=1.5 /", "\"1.5\" is not an INTEGER value for \"N\" in &G at line 1 of t.in"},
      {"&G n=3000000000 /", "\"3000000000\" is not an INTEGER value for \"N\" in &G at line 1 of t.in"},
      {"&G x=abc /", "\"abc\" is not a REAL(8) value for \"X\" in &G at line 1 of t.in"},
      {"&G x=1.0.0 /", "\"1.0.0\" is not a REAL(8) value for \"X\" in &G at line 1 of t.in"},
      {"&G flag=1 /", "\"1\" is not a LOGICAL value for \"FLAG\" in &G at line 1 of t.in"},
      {"&G t=abc /",
       "\"abc\" is not a CHARACTER value for \"T\" (a text stands between apostrophes or quotation marks) in &G "
       "at line 1 of t.in"},
      {"&G x='1' /", "the text '1' is not a REAL(8) value for \"X\" in &G at line 1 of t.in"},
      {"&G n=(1,2) /", "a complex value is not an INTEGER value for \"N\" in &G at line 1 of t.in"},
      {"&G c=1 /",
       "\"1\" is not a COMPLEX(8) value for \"C\" (a complex value is written (re, im)) in &G at line 1 of t.in"},
      {"&G c=(1,) /", "malformed complex value for \"C\" (written (re, im)) in &G at line 1 of t.in"},
      {"&G\n\n x(6)=1 /", "subscript 6 of \"X\" is outside its bounds (1:5) in &G at line 3 of t.in"},
      {"&G x(0)=1 /", "subscript 0 of \"X\" is outside its bounds (1:5) in &G at line 1 of t.in"},
      {"&G x(2:6)=1 /", "subscript 6 of \"X\" is outside its bounds (1:5) in &G at line 1 of t.in"},
      {"&G g(4,0)=1 /", "subscript 4 of \"G\" is outside its bounds (1:3, 0:3) in &G at line 1 of t.in"},
      // Subscripts and strides at the limits of a long.
      {"&G x(-9223372036854775807:9223372036854775807)=1 /",
       "subscript -9223372036854775807 of \"X\" is outside its bounds (1:5) in &G at line 1 of t.in"},
      {"&G x(5:-9223372036854775807:-9223372036854775807)=1 /",
       "subscript -9223372036854775802 of \"X\" is outside its bounds (1:5) in &G at line 1 of t.in"},
      {"&G g(1)=1 /", "\"G\" takes 2 subscript(s), 1 given in &G at line 1 of t.in"},
      {"&G x(1,1)=1 /", "\"X\" takes 1 subscript(s), 2 given in &G at line 1 of t.in"},
      {"&G n(1)=2 /", "\"N\" is a scalar and takes no subscript in &G at line 1 of t.in"},
      {"&G x(a)=2 /", "bad subscript of \"X\" in &G at line 1 of t.in"},
      {"&G x(1:5:0)=2 /", "zero stride in a subscript of \"X\" in &G at line 1 of t.in"},
      {"&G x=1,2,3,4,5,6 /", "too many values for \"X\" (room for 5) in &G at line 1 of t.in"},
      {"&G x(4)=3*1 /", "too many values for \"X\" (room for 2) in &G at line 1 of t.in"},
      {"&G n=1,2 /", "too many values for \"N\" (room for 1) in &G at line 1 of t.in"},
      {"&G x=0*1 /", "bad repeat count \"0*\" for \"X\" in &G at line 1 of t.in"},
      {"&G n=1\n&H n=2 /", "&G opened at line 1 is not closed by \"/\" before \"&H\" at line 2 of t.in"},
      {"&G n=1\n x=2\n", "&G opened at line 1 is not closed by \"/\" before the end of t.in"},
      {"&G", "&G opened at line 1 is not closed by \"/\" before the end of t.in"},
      {"&G t='abc\n /", "text without its closing quote for \"T\" in &G at line 1 of t.in"},
      {"&G t=\"abc'\n /", "text without its closing quote for \"T\" in &G at line 1 of t.in"},
      {"&G t='abc'x /", "unexpected text after the closing quote for \"T\" in &G at line 1 of t.in"},
      {"&G n=3 / w=5", "\"w=5\" after the end of the group would not be read in &G at line 1 of t.in"},
      {"&G\n n=3\n &end x=1, ! more", "\"x=1,\" after the end of the group would not be read in &G at line 3 of t.in"},
      {"&G n 3 /", "\"=\" expected after \"N\" in &G at line 1 of t.in"},
      {"&G 5=3 /", "keyword expected, found \"5=3\" in &G at line 1 of t.in"},
  };
  for (const Case& c : cases) {
    Store s;
    Deck d("t.in", c.text);
    auto keys = s.keys();
    auto r = vorix::nml::read_group(d, "G", keys);
    EXPECT_EQ(r.status, Status::failed) << c.text;
    EXPECT_EQ(r.message, c.message) << c.text;
  }
}

// A failed read is not rolled back, so a caller finds the group partly filled: N and the first two
// elements of X are set, while W, which follows the bad value, keeps its 0.
TEST(NamelistSyntax, ItemsBeforeAFaultAreStored) {
  Store s;
  Deck d("t.in", "&G n=5, x=1,2, x(3)=abc, w=4 /");
  auto keys = s.keys();
  EXPECT_EQ(vorix::nml::read_group(d, "G", keys).status, Status::failed);
  EXPECT_EQ(s.n, 5);
  // x[1] is X(2), the last value before the bad one.
  EXPECT_EQ(s.x[1], 2.0);
  EXPECT_EQ(s.w, 0);
}

TEST(NamelistSyntax, CopiesAreReadInTurnAndAnAbsentGroupIsReported) {
  Store s;
  Deck d("t.in", "&G n=1 /\n&H n=9 /\n &G w=2\n /\n&G n=3 /\n");
  auto keys = s.keys();
  EXPECT_EQ(vorix::nml::read_group(d, "G", keys).status, Status::ok);
  EXPECT_EQ(s.n, 1);
  // Positions count lines from 0, so the reader now stands on the line after the first copy.
  EXPECT_EQ(d.pos, 1u);
  EXPECT_EQ(vorix::nml::read_group(d, "G", keys).status, Status::ok);
  // The second copy gives only W, so N keeps the value of the first. The &H group between them is
  // passed over, and its n=9 does not reach N.
  EXPECT_EQ(s.n, 1);
  EXPECT_EQ(s.w, 2);
  EXPECT_EQ(vorix::nml::read_group(d, "G", keys).status, Status::ok);
  EXPECT_EQ(s.n, 3);
  // The search does not start again from the top, so a loop over copies ends with absent, which is
  // distinct from failed.
  EXPECT_EQ(vorix::nml::read_group(d, "G", keys).status, Status::absent);
}

// Only as many characters as the name has are compared, so &NEWRUNX is found as well, whereas
// read_group for "G" passes over &GX. The "&" must be the first character that is not blank and
// must touch the name.
TEST(NamelistSyntax, GroupSearchMatchesTheNameLengthOnly) {
  struct Case {
    const char* text;
    bool found;
    // Counted from 0, and compared only when the group is found.
    std::size_t line;
  } cases[] = {
      {"&NEWRUN\n/", true, 0},
      {"x\n   &newrun  x=1 /", true, 1},
      {"&NewRun", true, 0},
      {"&NEWRUNX /", true, 0},
      {"& NEWRUN /", false, 0},
      {"$NEWRUN /", false, 0},
      {"&NEWRU", false, 0},
      {" x &NEWRUN", false, 0},
      {"&OUTPUT /\n&NEWRUN /\n&NEWRUN /", true, 1},
  };
  for (const Case& c : cases) {
    Deck d("t.in", c.text);
    // Starting from the end shows that the search goes back to the top of the deck by itself. With
    // two copies it stops at the first.
    d.pos = d.size();
    EXPECT_EQ(vorix::nml::seek_namelist(d, "NEWRUN  "), c.found) << c.text;
    if (c.found) {
      // The position is left on the line of the group name, so that a following read finds the
      // group.
      EXPECT_EQ(d.pos, c.line) << c.text;
    }
  }
}

TEST(NamelistSyntax, WrittenGroupReadsBackToTheSameValues) {
  Store a;
  a.n = -12;
  // One third has no finite decimal form and comes back equal only if enough digits are written;
  // 1e-300 needs an exponent of three digits.
  a.x = {1.0 / 3.0, 1e-300, -2.5e15, 0.0, 1.0 / 3.0};
  // Seven equal values followed by five different ones, -49 to -77, cover both a run that may be
  // written with a repeat count and single values.
  for (std::size_t i = 0; i < a.g.size(); ++i) a.g[i] = i < 7 ? 0.1 : -7.0 * static_cast<double>(i);
  a.flag = true;
  a.c = {1.5, -0.25, 0, 0, 0, 0};
  // Apostrophe, quotation mark, slash, exclamation mark and ampersand all have a meaning outside a
  // text and must lose it inside one.
  a.t = {"it's /!", "", "\"q\"&x"};
  // Brings the texts to the eight characters the store callback produces; otherwise the empty one
  // would not compare equal after reading.
  for (auto& t : a.t) t = (t + std::string(8, ' ')).substr(0, 8);
  // The largest value of a 32-bit int, the type of this member.
  a.w = 2147483647;
  auto ka = a.keys();
  const std::string text = vorix::nml::write_group("G", ka);
  Store b;
  b.x.fill(0);
  // A new Store holds blanks, which would hide a writer that leaves out blank texts; with other
  // characters here, T(2) must really be written.
  b.t.fill("zzzzzzzz");
  auto kb = b.keys();
  Deck d("echo", text);
  auto r = vorix::nml::read_group(d, "G", kb);
  ASSERT_EQ(r.status, Status::ok) << r.message << "\n" << text;
  EXPECT_EQ(b.dump(), a.dump()) << text;
  // Exact comparison of the doubles, because the dump above shows one third only as 0.333333.
  EXPECT_EQ(b.x, a.x);
  EXPECT_EQ(b.g, a.g);
}

}  // namespace
