// GCC 12 reports overlapping copies inside std::string's operator+ and
// assignment where a text literal meets a string: a known false positive of
// the inlined library code, not of this file's.
#pragma GCC diagnostic ignored "-Wrestrict"
#include "vorix/core/stop.h"
#include "vorix/deck/deck_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "vorix/core/contrl.h"
#include "vorix/core/fnames.h"
#include "vorix/core/cavity.h"
#include "vorix/core/input.h"
#include "vorix/core/mg_fields.h"
#include "vorix/core/scanning.h"
#include "vorix/core/steer.h"
#include "vorix/core/units.h"
#include "vorix/core/wakefield.h"
#include "vorix/core/zdump.h"
#include "vorix/deck/keywords.h"
#include "../../support/test_scratch.h"

namespace vorix {
namespace {

namespace fs = std::filesystem;

// The result has exactly n characters: a shorter text is filled with blanks and a longer one is
// cut.
std::string padded(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

std::string read_file(const fs::path& p) {
  // A file that cannot be opened gives an empty string, so a missing log shows up as a failed
  // comparison.
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is closed at the end of the statement, so the text is complete on disk
// before a read starts. An existing file of that name is replaced.
void write_file(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }


// Every group with the values its keywords hold.
std::string all_groups() {
  std::string s;
  // The text is built from the current state, so two calls can be compared as snapshots taken
  // before and after a read.
  for (int g = 0; g < n_groups; ++g) s += group_text(static_cast<Group>(g));
  return s;
}

// Each test runs in a scratch folder of its own, with the deck "t.in".
class DeckRead : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_scratch::folder();
    use_deck("t");
  }
  // Open units belong to the program's global state and would otherwise outlast the test that
  // opened them.
  void TearDown() override {
    close_all_units();
  }
  // The names lie in the global state with a fixed width of 150. A test that calls `reset_state`
  // therefore calls this again before its next pass.
  void use_deck(const std::string& base) {
    fnames.base_name = padded(base, 150);
    fnames.deck_name = padded(base + ".in", 150);
  }
  // One pass: read_deck (with `whole`, read_parameters: the deck and its
  // completion, the elements and the checkpoints) with the log switched on;
  // the screen output is kept and `stopped` tells whether the read ended with
  // the error stop.
  std::string pass(int i_pass = 1, bool whole = false) {
    // Nothing is reset here, so values from an earlier pass stay in the blocks until the read
    // replaces them; a test that wants a fresh start resets first. The log switch is set again on
    // each call because a read can turn it off, as an error study with LOOP does.
    input.i_pass = i_pass;
    contrl.l_log = true;
    stopped = false;
    ::testing::internal::CaptureStdout();
    try {
      if (whole)
        read_parameters();
      else
        read_deck();
    } catch (const ProgramStop& s) {
      stopped = true;
      // The stop must carry status 1; a stop with another status fails the test even where a stop
      // is expected.
      EXPECT_EQ(s.status, 1);
    }
    std::fflush(stdout);
    close_unit(19);
    return ::testing::internal::GetCapturedStdout();
  }

  bool stopped = false;
  fs::path dir_;
};

// Reads a deck, feeds the logged echo back as a second deck, and demands the same values and the
// same log. This holds only if the echo writes numbers with enough digits to come back unchanged
// and quotes texts so that they read back whole.
TEST_F(DeckRead, EchoReadsBackToTheSameBlocks) {
  // The deck mixes the forms of Fortran namelist input: a D exponent, an exponent without its
  // letter (0.1-2 is 0.1E-2), sections such as SCREEN(2:4), the repeat 4*0.25 for four equal
  // values, complex pairs, and lower-case names.
  write_file("t.in",
             "! a deck with values of every kind\n"
             "&newrun\n"
             " Head='it''s a \"test\" / ! & deck', RUN=4, Distribution = 'dir/bunch.ini'\n"
             " ION_MASS(3)=1.5D+6, XRMS=0.1234567890123456, ZRMS=-2.5E-300, SCREEN(2:4)=0.1, 0.2, 0.3\n"
             " TRACK_ALL=.false., MAX_STEP=-7, H_MIN=0.1-2\n"
             "/\n"
             "&OUTPUT ZSTOP=0.3333333333333333, ZEMIT=50, SCR_XROT(500)=1e-3, EmitS=T /\n"
             "&SCAN FOM(1)='mean energy', FOM(10)='x', S_NUMB=3 /\n"
             "&MODULES MODULE(1,2)='CAV(1)', MOD_ZPOS(50)=2.0 /\n"
             "&ERROR LERROR=F, ERR_PHI(0)=1.25, ERR_D_RADIUS(7)=3 /\n"
             "&CHARGE NRAD=20, SOLVER='sor', MERGE_1=1,10,2, XLOW_MG='D' /\n"
             "&WAKE WK_FILENAME(1)='w/a.dat', WK_SCREEN(0)=T, WK_N_BIN(3)=7 /\n"
             "&APERTURE AP_GR(2,3)=4.5, FILE_APERTURE(501)='last', MAX_SECONDARY=12 /\n"
             "&CAVITY FILE_EFIELD(1)='cav.dat', MAXE(1)=-12.5, PHI(0)=10, C_NOSCALE(2)=T,\n"
             "  P_TAPER_U(:,2)=1,2,3,4, T_DEPENDENCE(3)='fill' /\n"
             "&SOLENOID MAXB(1)=0.2, S_HIGHER_ORDER(70)=F /\n"
             "&QUADRUPOLE Q_MULT_A(2,3)=1e-3, Q_TYPE(1)='q.dat' /\n"
             "&DIPOLE D1(2)=(1.5,-2), D_X(1:4,1)=4*0.25, SPECIES='ion3', PZINI=-1e15 /\n"
             "&LASER L_TYPE(1)='glb', L_ALPHA(10)=0.5 /\n");
  std::string out = pass();
  ASSERT_FALSE(stopped) << out;
  // This snapshot has to be taken before the state is reset, since it is all that remains of the
  // first read.
  const std::string first = all_groups();
  // The suffix is the run number from RUN=4, filled with zeros to three digits.
  const std::string log = read_file("t.Log.004");
  ASSERT_EQ(log.rfind(" Echo Input deck\n &NEWRUN\n", 0), 0u) << log;
  const std::string end = " /\n End of Input deck\n";
  ASSERT_GE(log.size(), end.size());
  EXPECT_EQ(log.substr(log.size() - end.size()), end);

  // The echo as the deck of a second program run.
  reset_state();
  // The whole log serves as the deck, including its heading and closing line. Both stand outside
  // the groups and must be passed over.
  write_file("u.in", log);
  use_deck("u");
  out = pass();
  ASSERT_FALSE(stopped) << out;
  EXPECT_EQ(all_groups(), first);
  // Run number 4 comes back through the echo itself, so the second log has the same suffix and
  // must match to the last character.
  EXPECT_EQ(read_file("u.Log.004"), log);
  // A doubled apostrophe stands for one, and the slash, exclamation mark and ampersand inside the
  // quotes neither end the group nor start a comment or a new group.
  EXPECT_EQ(fnames.head, padded("it's a \"test\" / ! & deck", 150));
}

TEST_F(DeckRead, BadInputStopsWithItsMessage) {
  const std::string stops = "          Program stops\n";
  // The message block of a group as it stands, and the line naming what the
  // read found wrong, which follows the blocks.
  auto block = [&](const std::string& g) { return "\n          Error reading PARAMETERS " + g + "\n" + stops + "\n"; };
  auto why = [](const std::string& text) { return "          " + text + "\n"; };
  // A case with `echoed` set expects message block, echoed group, message block and reason. A null
  // `echoed` means the output is compared with `whole`; that covers a missing or obsolete group
  // and also a deck with too few copies, where NLOOP=3 meets a single &NEWRUN.
  struct Case {
    const char* deck;
    const char* echoed;  // the group echoed between the two message blocks
    std::string reason;  // the last line
    std::string whole;   // the whole output when no group is echoed
  } cases[] = {
      {"&NEWRUN /\n&SOLENOID\n LBFIELD=F\n S_POSS(1)=1.0\n/\n", "SOLENOID",
       why("unknown keyword \"S_POSS\" in &SOLENOID at line 4 of t.in"), ""},
      {"&NEWRUN\n MAX_STEP=1.5 /\n", "NEWRUN",
       why("\"1.5\" is not an INTEGER value for \"MAX_STEP\" in &NEWRUN at line 2 of t.in"), ""},
      {"&NEWRUN /\n&OUTPUT\n SCREEN(501)=1.0 /\n", "OUTPUT",
       why("subscript 501 of \"SCREEN\" is outside its bounds (1:500) in &OUTPUT at line 3 of t.in"), ""},
      {"&NEWRUN\n RUN=2\n&OUTPUT\n ZSTOP=1 /\n", "NEWRUN",
       why("&NEWRUN opened at line 1 is not closed by \"/\" before \"&OUTPUT\" at line 3 of t.in"), ""},
      {"&NEWRUN\n HEAD='no end\n/\n", "NEWRUN",
       why("text without its closing quote for \"HEAD\" in &NEWRUN at line 2 of t.in"), ""},
      {"&NEWRUN /\n&CAVITY\n LEFIELD=T, FILE_EFIELD(1)=cav.dat\n/\n", "CAVITY",
       why("\"cav.dat\" is not a CHARACTER value for \"FILE_EFIELD\" (a text stands between apostrophes or "
           "quotation marks) in &CAVITY at line 3 of t.in"),
       ""},
      {"&NEWRUN\n RUN=2 / ZSTOP=1\n", "NEWRUN",
       why("\"ZSTOP=1\" after the end of the group would not be read in &NEWRUN at line 2 of t.in"), ""},
      {"&NEWRUNX /\n", "NEWRUN", why("line 1 of t.in opens no group &NEWRUN (another name begins with it)"), ""},
      {"&NEWRUN /\n&FEM LFEMX=T /\n", "FEM", why("unknown keyword \"LFEMX\" in &FEM at line 2 of t.in"), ""},
      {"&OUTPUT ZSTOP=1 /\n", nullptr, "",
       " " + std::string(74, '-') + "\n\n          Namelist NEWRUN not found. This namelist is required.\n" + stops +
           "\n"},
      {"$NEWRUN /\n", nullptr, "",
       " " + std::string(74, '-') + "\n\n          Namelist NEWRUN not found. This namelist is required.\n" + stops +
           "\n"},
      {"&NEWRUN /\n&FEM LFEM=T /\n", nullptr, "",
       " " + std::string(74, '-') + "\n FEM:\n\n\n          THE NAMELIST FEM IS OBSOLETE\n          Programm Stops\n"},
      {"&NEWRUN LOOP=T, NLOOP=3 /\n", nullptr, "",
       block("NEWRUN") + why("the deck t.in ends before copy 2 of 3 of &NEWRUN (\"NLOOP\") is closed by \"/\"")},
  };
  for (const Case& c : cases) {
    reset_state();
    use_deck("t");
    write_file("t.in", c.deck);
    const std::string out = pass();
    EXPECT_TRUE(stopped) << c.deck;
    if (c.echoed == nullptr) {
      EXPECT_EQ(out, c.whole) << c.deck;
    } else {
      // Message block, the group with its values after the failed read, the block again.
      const Group g = [&] {
        Group x{};
        // The lookup returns the group through its second argument, which is why a lambda is used
        // to keep `g` constant.
        find_group(c.echoed, x);
        return x;
      }();
      std::string b = block(c.echoed);
      // The block for FEM carries a line of its own, and the comparison is exact to the letter.
      if (g == Group::fem)
        b = "\n          Error reading PARAMETERS FEM\n          THE NAMELIST FEM IS OBDSOLETE\n" + stops + "\n";
      // The group text is produced now, from the blocks as the failed read left them. Values
      // assigned before the error, such as LBFIELD=F ahead of S_POSS, are part of it, so no reset
      // may come in between.
      EXPECT_EQ(out, b + group_text(g) + b + c.reason) << c.deck;
    }
    // A failed read must not leave a log under the default run number 1.
    EXPECT_FALSE(fs::exists("t.Log.001")) << c.deck;
  }
}

// A text longer than its keyword stops the read where it names a file (the
// cut name could be another file); a title or an option word is cut to its
// length and the read goes on.
TEST_F(DeckRead, OverLongTextStopsOnlyWhereItNamesAFile) {
  struct Case {
    const char* keyword;
    const char* group;
    std::size_t length;
    bool names_file;
    // The pointer is taken once, before the resets, and is followed only for the two values that
    // are cut, HEAD and XLOW_MG.
    const std::string* stored;  // the member holding the value; first element of an array
  } cases[] = {
      {"HEAD", "NEWRUN", 150, false, &fnames.head},
      {"XLOW_MG", "CHARGE", 10, false, &mg_fields.xlow_mg},
      {"DISTRIBUTION", "NEWRUN", 150, true, &fnames.distribution},
      {"FILE_EFIELD(1)", "CAVITY", 150, true, &cavity.file_efield(1)},
  };
  for (const Case& c : cases) {
    // Each piece contains the length reached so far ("word 0 word 7 word 14 "), so the text
    // differs along its length and a cut at the wrong place shows in the comparison. The loop ends
    // once the text is longer than the keyword allows.
    std::string value;
    while (value.size() <= c.length) value += "word " + std::to_string(value.size()) + " ";
    reset_state();
    use_deck("t");
    std::string deck = "&NEWRUN /\n";
    const std::string line = "&" + std::string(c.group) + "\n " + c.keyword + "='" + value + "'\n/\n";
    // &NEWRUN is required, so an empty one precedes the other groups. For a keyword of &NEWRUN
    // itself the tested group takes that place, because a second copy would not be the one read.
    deck = std::string(c.group) == "NEWRUN" ? line : deck + line;
    write_file("t.in", deck);
    const std::string out = pass();
    EXPECT_EQ(stopped, c.names_file) << c.keyword << "\n" << out;
    if (c.names_file) {
      // The message names the keyword without its subscript: FILE_EFIELD(1) is reported as
      // FILE_EFIELD. A name without a parenthesis is used whole, since the search then returns
      // npos.
      EXPECT_NE(out.find("the value of \"" + std::string(c.keyword).substr(0, std::string(c.keyword).find('(')) +
                         "\" is longer than its " + std::to_string(c.length) + " characters"),
                std::string::npos)
          << out;
    } else {
      EXPECT_EQ(*c.stored, value.substr(0, c.length)) << c.keyword;
    }
  }
}

// Goes through the ways a file can fail in turn: no deck, a directory under the deck's name, a
// directory under the steering file's name, and a steering file with a wrong subscript.
TEST_F(DeckRead, MissingDeckAndBadSteeringFileStop) {
  std::string out = pass();
  EXPECT_TRUE(stopped);
  // The file name is set to the right in 100 columns: 96 blanks and the 4 letters of t.in, or 82
  // blanks and the 18 of the steering file below.
  EXPECT_EQ(out, "\n          Unable to open input file " + std::string(96, ' ') + "t.in\n          Program stops\n\n");
  // A deck or steering file name that names a directory cannot be read either.
  fs::create_directory("t.in");
  out = pass();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(out, "\n          Unable to open input file " + std::string(96, ' ') + "t.in\n          Program stops\n\n");
  // The directory has to go before a regular file can be written under its name. The deck is then
  // valid, so the read gets as far as the steering file.
  fs::remove("t.in");
  write_file("t.in", "&NEWRUN /\n");
  fs::create_directory("Vorix_steering.par");
  out = pass();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(out, "\n          Unable to open input file " + std::string(82, ' ') +
                     "Vorix_steering.par\n          Program stops\n\n");
  fs::remove("Vorix_steering.par");

  write_file("t.in", "&NEWRUN /\n");
  write_file("Vorix_steering.par", "&STEERING_PARAMETERS\n STAT(3,1)=T\n/\n");
  out = pass();
  EXPECT_TRUE(stopped);
  const std::string block = "\n          Error reading Steering_parameters\n          Program stops\n\n";
  // The error report has the same shape as for a deck group, but the reason names the steering
  // file and its line. The subscript 3 breaks the first bound, 1:2; the second subscript is in
  // range.
  EXPECT_EQ(out, block + group_text(Group::steering_parameters) + block +
                     "          subscript 3 of \"STAT\" is outside its bounds (1:2, -100:100) in "
                     "&STEERING_PARAMETERS at line 2 of Vorix_steering.par\n");
}

TEST_F(DeckRead, SteeringTableDefaultsAndFile) {
  write_file("t.in", "&NEWRUN /\n");
  auto expect_default = [](int m, int s) { return m == 1 ? s >= -6 : s >= 2; };
  // The three texts stand for no file at all, a file without the steering group, and a file with
  // it. The first two must both give the plain defaults.
  for (const char* file : {"", "&OTHER x=1 /\n", "&steering_parameters stat(1,5)=F, STAT(2,-100:-99)=2*T /\n"}) {
    reset_state();
    use_deck("t");
    // Filling the table with true proves that the read writes the defaults itself: an entry such
    // as (1,-7), which should be false, would otherwise stay true.
    steer.stat.fill(true);
    fs::remove("Vorix_steering.par");
    if (*file) write_file("Vorix_steering.par", file);
    const std::string out = pass();
    ASSERT_FALSE(stopped) << out;
    // The lower-case "stat" occurs in the third text alone, so this tells whether the file sets
    // entries.
    const bool given = std::string(file).find("stat") != std::string::npos;
    for (int m = 1; m <= 2; ++m)
      for (int s = -100; s <= 100; ++s) {
        // The file changes three entries and leaves the rest at the defaults: (1,5) goes from true
        // to false, and 2*T turns (2,-100) and (2,-99) from false to true.
        bool want = expect_default(m, s);
        if (given && m == 1 && s == 5) want = false;
        if (given && m == 2 && (s == -100 || s == -99)) want = true;
        EXPECT_EQ(steer.stat(m, s), want) << file << " " << m << " " << s;
      }
  }
}

// With LOOP=T in the first copy of a group, pass i lays copies up to i over one another. MAXE is
// 1, 2, 2 and C_POS 0.5, 0.5, 0.7, because a copy changes just the keywords it contains. LOOP=F in
// the second &CAVITY does not end the loop.
TEST_F(DeckRead, LoopPassesOverlayTheCopies) {
  write_file("t.in",
             "&NEWRUN\n RUN=1, LOOP=T, NLOOP=3, HEAD='first'\n/\n"
             "&CAVITY\n LOOP=T, MAXE(1)=1.0, C_POS(1)=0.5\n/\n"
             "&CAVITY\n MAXE(1)=2.0, LOOP=F\n/\n"
             "&CAVITY\n C_POS(1)=0.7\n/\n"
             "&SOLENOID\n MAXB(1)=1.0\n/\n"
             "&SOLENOID\n LOOP=T, MAXB(1)=2.0\n/\n"
             "&NEWRUN\n HEAD='second', RUN=7, NLOOP=9\n/\n"
             "&NEWRUN\n HEAD='third'\n/\n");
  // The keyword entries give access to the current values, so they are looked up once and read
  // after each pass. Their index starts at 0: `real(0)` is MAXE(1).
  const DeckKeyword* maxe = find_keyword(Group::cavity, "MAXE");
  const DeckKeyword* c_pos = find_keyword(Group::cavity, "C_POS");
  const DeckKeyword* maxb = find_keyword(Group::solenoid, "MAXB");
  const struct {
    double maxe, c_pos;
    const char* head;
    const char* log;
  } passes[] = {{1.0, 0.5, "first", "t.Log.001"}, {2.0, 0.5, "second", "t.Log.002"}, {2.0, 0.7, "third", "t.Log.003"}};
  // The passes run in order without a reset between them, as in one program run.
  for (int i = 1; i <= 3; ++i) {
    const std::string out = pass(i);
    ASSERT_FALSE(stopped) << out;
    EXPECT_TRUE(contrl.l_loop);
    EXPECT_EQ(input.n_loop, 3);
    // The run number follows the pass, starting from RUN=1 of the first copy. RUN=7 and NLOOP=9 in
    // the second copy have no effect.
    EXPECT_EQ(input.run, i);
    EXPECT_EQ(maxe->real(0), passes[i - 1].maxe) << "pass " << i;
    EXPECT_EQ(c_pos->real(0), passes[i - 1].c_pos) << "pass " << i;
    EXPECT_EQ(maxb->real(0), 1.0) << "LOOP given only in a later copy has no effect";
    EXPECT_EQ(fnames.head.substr(0, 6), padded(passes[i - 1].head, 6)) << "pass " << i;
    EXPECT_TRUE(fs::exists(passes[i - 1].log)) << "pass " << i;
    // Dropping the 6 characters of "t.Log." leaves the run number, for example "002", which is
    // stored blank-filled to 20.
    EXPECT_EQ(fnames.run_text, padded(std::string(passes[i - 1].log).substr(6), 20));
  }
}

TEST_F(DeckRead, SkippedWakeCopyEndsAtAnySlashOtherCopiesAtALeadingOne) {
  for (const char* g : {"WAKE", "CAVITY"}) {
    reset_state();
    use_deck("t");
    const std::string group = g;
    // The second copy is skipped in pass 1, so its keywords are not checked against the group; it
    // can hold FILE_EFIELD and WK_FILENAME for both groups. Its closing slash stands at the end of
    // a line that starts with the group name.
    write_file("t.in", "&NEWRUN\n LOOP=T, NLOOP=2\n/\n&NEWRUN\n/\n&" + group + "\n LOOP=T\n/\n&" + group +
                           " LOOP=F, FILE_EFIELD(1)='dir/f', WK_FILENAME(1)='dir/f' /\n");
    const std::string out = pass(1);
    // For &WAKE a slash anywhere ends the skipped copy, here already the one in 'dir/f'. For
    // &CAVITY only a slash that leads its line counts, so the copy never closes and the read
    // stops.
    EXPECT_EQ(stopped, group == "CAVITY") << out;
  }
}

// Covers which group's values win when &SCAN and &ERROR are both given. With LERROR=F, or with
// LSCAN=T as well, the &SCAN values stay and ERRORS ends up off; the second case also prints the
// warning. In the third case &ERROR applies with LOOP=T: its FOM is used, output is suppressed and
// no log is written.
TEST_F(DeckRead, ErrorStudyRules) {
  const DeckKeyword* fom = find_keyword(Group::scan, "FOM");
  struct Case {
    const char* deck;
    bool warning, log, l_loop;
    const char* fom1;
    bool lextend, errors, suppress;
  } cases[] = {
      {"&NEWRUN /\n&SCAN FOM(1)='scan', LEXTEND=T /\n&ERROR LERROR=F, FOM(1)='err', LEXTEND=F, ERRORS=T /\n", false,
       true, false, "scan", true, false, false},
      {"&NEWRUN /\n&SCAN LSCAN=T, FOM(1)='scan' /\n&ERROR LERROR=T, FOM(1)='err', LEXTEND=T, ERRORS=T /\n", true,
       true, false, "scan", false, false, false},
      {"&NEWRUN /\n&SCAN FOM(1)='scan' /\n&ERROR LERROR=T, LOOP=T, FOM(1)='err', ERRORS=T /\n", false, false, true,
       "err", false, true, true},
      {"&NEWRUN /\n&ERROR LERROR=T, SUPPRESS_OUTPUT=F, FOM(2)='err' /\n", false, true, false, "?", false, false,
       false},
  };
  for (const Case& c : cases) {
    reset_state();
    use_deck("t");
    // A log left by the case before would make the existence check below pass or fail for the
    // wrong reason.
    fs::remove("t.Log.001");
    write_file("t.in", c.deck);
    const std::string out = pass();
    ASSERT_FALSE(stopped) << out;
    EXPECT_EQ(out.find("\n     WARNING: Mixing of SCAN and ERROR, FOM parameters set to SCAN\n") != std::string::npos,
              c.warning)
        << c.deck << out;
    EXPECT_EQ(fs::exists("t.Log.001"), c.log) << c.deck;
    EXPECT_EQ(contrl.l_log, c.log) << c.deck;
    EXPECT_EQ(contrl.l_loop, c.l_loop) << c.deck;
    // The first FOM is a text of 40 characters. In the last case only FOM(2) is given, so the
    // first keeps its default "?".
    EXPECT_EQ(fom->text(0), padded(c.fom1, 40)) << c.deck;
    EXPECT_EQ(contrl.lextend, c.lextend) << c.deck;
    EXPECT_EQ(contrl.errors, c.errors) << c.deck;
    EXPECT_EQ(contrl.suppress_output, c.suppress) << c.deck;
  }
}

// Group and keyword names match in either case, and a later &OUTPUT overrides ZSTOP from &NEWRUN.
// &OUTPUTX is passed over although its name begins with OUTPUT, so the result is 7 and not 6. The
// run number has at least three digits: 0 gives 000, -1 gives -001, and 1000 keeps its four.
TEST_F(DeckRead, GroupSearchCaseAndRunNumberText) {
  struct Case {
    const char* deck;
    const char* log;
    double zstop;
  } cases[] = {
      {"&newrun\n zstop=1.0 /\n&Output ZStop=2.0 /\n", "t.Log.001", 2.0},
      {"  &NEWRUN RUN=1000 /\n", "t.Log.1000", 0.3},
      {"&NEWRUN RUN=-1 /\n", "t.Log.-001", 0.3},
      {"&NEWRUN RUN=0, ZSTOP=5 /\n&OUTPUTX ZSTOP=6 /\n&OUTPUT ZSTOP=7 /\n", "t.Log.000", 7.0},
      {"&NEWRUN ZSTOP=5\n/\n&CAVITY C_POS(1)=3.0\n/\n", "t.Log.001", 5.0},
  };
  for (const Case& c : cases) {
    reset_state();
    use_deck("t");
    write_file("t.in", c.deck);
    const std::string out = pass();
    ASSERT_FALSE(stopped) << out;
    EXPECT_TRUE(fs::exists(c.log)) << c.deck;
    // Two cases share the name t.Log.001, so the log is removed to keep the later one from finding
    // the earlier file.
    fs::remove(c.log);
    EXPECT_EQ(zdump.zstop, c.zstop) << c.deck;
  }
}

}  // namespace
}  // namespace vorix

namespace vorix {
namespace {

// The wakes are the leading named entries; each before "ZSTOP" gets a
// checkpoint, and &WAKE values beat those of &CSR.
TEST_F(DeckRead, WakesAndTheirCheckpoints) {
  write_file("a.wak", "0 0\n0 0\n1e-12 0\n");
  write_file("t.in",
             "&NEWRUN RUN=1, Distribution='b.ini' /\n"
             "&OUTPUT ZSTART=0, ZSTOP=1, ZEMIT=1 /\n"
             "&CSR LWAKE=T, WK_FILENAME(1)='a.wak', WK_Z(1)=0.2, WK_N_BIN(1)=7, LCSR=T /\n"
             "&WAKE WK_FILENAME(2)='a.wak', WK_Z(2)=1.0, WK_FILENAME(4)='none.wak', WK_N_BIN(1)=9 /\n");
  // The whole parameter read is needed, because the checkpoints are set up after the deck. It
  // succeeds although b.ini does not exist in the folder, so the distribution is not opened at
  // this stage.
  const std::string out = pass(1, true);
  ASSERT_FALSE(stopped) << out;
  EXPECT_NE(out.find(" WAKE:\n"), std::string::npos);
  EXPECT_EQ(wakefield.n_wake, 2);       // wake 4, behind the blank wake 3, is not checked
  EXPECT_EQ(wakefield.wk_n_bin(1), 9);  // &WAKE read after &CSR
  EXPECT_EQ(wakefield.wk_check_z(1), 0.2);
  EXPECT_TRUE(std::isnan(wakefield.wk_check_z(2)));  // at "ZSTOP": counted, never acts
  int wake_points = 0;
  // Kind 3.0 marks a checkpoint that belongs to a wake. Wake 1 at 0.2 gets one; wake 2 sits at
  // 1.0, equal to ZSTOP, and gets none.
  for (int i = 1; i <= zdump.n_check; ++i) wake_points += zdump.dump_kind(i) == 3.0;
  EXPECT_EQ(wake_points, 1);
}

// A wake that acts needs a frame and bins; its test file may not be an input.
TEST_F(DeckRead, WakeWithoutFrameOrBinsStops) {
  write_file("a.wak", "0 0\n0 0\n1e-12 0\n");
  struct Case {
    const char* keys;
    const char* message;
  };
  // Clearing WK_EZ alone leaves no direction, so the other two components are zero by default. The
  // second case points the other vector along -z, which shows that opposite directions count as
  // parallel. The test file may be neither the wake's own file nor the deck.
  for (const Case c : {Case{"WK_EZ(1)=0", "Wake 1: WK_EX, WK_EY, WK_EZ give no direction"},
                       Case{"WK_HX(1)=0, WK_HZ(1)=-3", "Wake 1: WK_HX, WK_HY, WK_HZ is parallel to WK_EX, WK_EY, WK_EZ"},
                       Case{"WK_N_BIN(1)=0", "Wake 1: WK_N_BIN must be at least 1"},
                       Case{"WK_SUB(1)=-1", "Wake 1: WK_SUB must be at least 1"},
                       Case{"WK_TESTFILE(1)='a.wak'", "is the input file"},
                       Case{"WK_TESTFILE(1)='t.in'", "is the input file"}}) {
    reset_state();
    use_deck("t");
    // WK_Z=0.5 lies before ZSTOP=1, so the wake acts and its settings are checked.
    write_file("t.in", std::string("&NEWRUN RUN=1, Distribution='b.ini' /\n&OUTPUT ZSTOP=1 /\n"
                                   "&WAKE LWAKE=T, WK_FILENAME(1)='a.wak', WK_Z(1)=0.5, ") +
                           c.keys + " /\n");
    const std::string out = pass(1, true);
    EXPECT_TRUE(stopped) << c.keys;
    // The last two messages are compared by their ending alone, which is the same for both input
    // files.
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace vorix
