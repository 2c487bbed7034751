// Input and output directories, the log, the data-unit table and the printer.
#include "kalindor/core/fileio.h"

#include <gtest/gtest.h>

#include <string>

#include "input_fixture.h"

namespace kalindor_test {
namespace {

using kalindor::ficom;

// The directory word ends at its first blank, so "out tail" gives out/m1 and the padded "undefined
// " still matches. The word undefined stands for no directory and leaves the bare name, with its
// trailing blanks dropped.
TEST(Fipath, DirectoryRule) {
  EXPECT_EQ(kalindor::fipath("undefined", "m1"), "m1");
  EXPECT_EQ(kalindor::fipath("undefined   ", "m1   "), "m1");
  EXPECT_EQ(kalindor::fipath("out", "m1"), "out/m1");
  EXPECT_EQ(kalindor::fipath("out tail", "m1"), "out/m1");
  EXPECT_EQ(kalindor::fipath("/abs/dir", "sub/m1"), "/abs/dir/sub/m1");
}

TEST_F(InputTest, MissingMainInputIsAnErrorNamingIt) {
  const std::string p = path("kalndr.in").string();
  int error = 0;
  const std::string out =
      screen([&] { kalindor::fiinit(p, static_cast<int>(p.size()), error); });
  EXPECT_NE(error, 0);
  // Equality, not a search: exactly these two lines in this order. A long scratch path stays
  // whole, since msg_line pads short texts but never cuts.
  EXPECT_EQ(out, msg_line("error in fiinit") + msg_line("cannot open input file: " + p));
  EXPECT_FALSE(fs::exists(p));
}

TEST_F(InputTest, IoPathDirectoriesForInputOutputAndLog) {
  write("in/data", "42\n");
  // write makes the parent folder of in/data itself, but no file is written under out, so that
  // folder is made by hand before the log is opened in it.
  fs::create_directories(path("out"));
  // Relative to the working directory, the test's scratch folder.
  const std::string in = "in";
  const std::string out = "out";
  open_main("{ input = " + in + " output = " + out + " logfile = run.log }\n");
  int error = 0;
  kalindor::iopath(error);
  ASSERT_EQ(error, 0);
  EXPECT_TRUE(ficom.logopn);
  EXPECT_TRUE(fs::exists(path("out/run.log")));  // the log goes under the output directory

  int u_in = 0;
  kalindor::fiopin("data", u_in, error);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(u_in, 20);
  std::string line;
  kalindor::firdln(u_in, line, error);
  // Reading 42 shows that the bare name data was resolved to in/data.
  EXPECT_EQ(line, "42");

  int u_out = 0;
  kalindor::fiopou("m1", u_out, error);
  ASSERT_EQ(error, 0);
  // Unit 20 is still held by the open input, so the output gets the next one: both directions
  // share one table.
  EXPECT_EQ(u_out, 21);
  std::fputs("row\n", kalindor::fifile(u_out));
  // The row may still sit in the stream's buffer; closing the unit brings it to disk before the
  // file is read back.
  kalindor::ficlos(u_out, error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(read("out/m1"), "row\n");
  EXPECT_FALSE(fs::exists(path("m1")));

  // Messages go to the screen and to the log.
  const std::string seen = screen([] { kalindor::fimsg("to both"); });
  EXPECT_EQ(seen, msg_line("to both"));
  // The log is still open here, so the line has to reach the file with the message itself, not at
  // closing.
  EXPECT_EQ(read("out/run.log"), msg_line("to both"));
}

TEST_F(InputTest, ASecondLogfileTakesOverTheMessages) {
  const std::string d = ".";  // the working directory, the test's scratch folder
  open_main("{ output = " + d + " logfile = one.log } { logfile = two.log }\n");
  int error = 0;
  kalindor::iopath(error);
  ASSERT_EQ(error, 0);
  screen([] { kalindor::fimsg("first"); });
  // Each call takes one brace group of the main input, so the second group is read only now, while
  // one.log is in use.
  kalindor::iopath(error);
  ASSERT_EQ(error, 0);
  screen([] { kalindor::fimsg("second"); });
  EXPECT_EQ(read("one.log"), msg_line("first"));
  EXPECT_EQ(read("two.log"), msg_line("second"));
}

TEST_F(InputTest, ALogfileNameLongerThan80CharactersOpensUnderItsWholeName) {
  // 90 letters and "/run.log" make 98 characters. A name cut at 80 would be 80 letters d, a file
  // directly in the scratch folder, which the last check rules out.
  const std::string sub(90, 'd');
  fs::create_directories(path(sub));
  const std::string name = sub + "/run.log";
  open_main("{ logfile = " + name + " }\n");
  int error = 0;
  kalindor::iopath(error);
  ASSERT_EQ(error, 0);
  screen([] { kalindor::fimsg("logged"); });
  EXPECT_EQ(read(name), msg_line("logged"));
  EXPECT_FALSE(fs::exists(path(name.substr(0, 80))));
}

TEST_F(InputTest, IoPathFaults) {
  // One body has a key that is not known, the other a log file in a folder that does not exist;
  // both must end in the same message and leave no log open.
  for (const std::string& body :
       {std::string("{ inputs = x }"), "{ logfile = " + dir_.string() + "/no/such/dir/log }"}) {
    open_main(body + "\n");
    int error = 0;
    const std::string out = screen([&] { kalindor::iopath(error); });
    EXPECT_NE(error, 0) << body;
    EXPECT_NE(out.find(msg_line("error in file io")), std::string::npos) << out;
    EXPECT_FALSE(ficom.logopn);
  }
}

TEST_F(InputTest, DataUnitsRunOutAfterEleven) {
  int error = 0;
  ficom.outdir = dir_.string();
  // The units run from 20 to 30, handed out in rising order.
  for (int k = 0; k < 11; ++k) {
    int u = 0;
    const std::string name = std::string(1, 'f').append(std::to_string(k));
    kalindor::fiopou(name, u, error);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(u, 20 + k);
  }
  // A value that is no unit, to show that a failed call leaves the argument as it was.
  int u = -5;
  kalindor::fiopou("f11", u, error);
  EXPECT_EQ(error, 1);
  EXPECT_EQ(u, -5);
  // A full table has to be noticed before the file is opened, or an empty f11 would be left
  // behind.
  EXPECT_FALSE(fs::exists(path("f11")));
  // A freed unit is the next one handed out.
  kalindor::ficlos(23, error);
  EXPECT_EQ(error, 0);
  kalindor::fiopou("again", u, error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(u, 23);
  // Units that are not busy, or not data units, do not close.
  for (int unit : {10, 31, 19}) {
    // 19 and 31 lie just outside the range 20 to 30, and 10 is a unit of the command input levels.
    kalindor::ficlos(unit, error);
    EXPECT_EQ(error, 1) << unit;
  }
  // Unit 23 is busy again through the file "again", so the first close succeeds and the second
  // finds it free.
  kalindor::ficlin(23, error);
  EXPECT_EQ(error, 0);
  kalindor::ficlin(23, error);
  EXPECT_EQ(error, 1);
}

TEST_F(InputTest, MissingDataInputIsAnErrorAndNotCreated) {
  ficom.indir = dir_.string();
  int u = 0;
  int error = 0;
  const std::string out = screen([&] { kalindor::fiopin("nothere", u, error); });
  EXPECT_NE(error, 0);
  EXPECT_EQ(out, msg_line("cannot open input file: " + path("nothere").string()));
  EXPECT_FALSE(fs::exists(path("nothere")));
  EXPECT_TRUE(ficom.busy[20]);  // the unit stays borrowed until it is closed
}

TEST_F(InputTest, PrinterKeepsTheBufferAndIsSilentOnSlaves) {
  // The second argument is the buffer's length: 3 letters in a buffer of 5 print with 2 trailing
  // blanks, after the leading blank of each line.
  EXPECT_EQ(screen([] { kalindor::fimsg("abc", 5); }), " abc  \n");
  EXPECT_EQ(screen([] { kalindor::fimsg(" ", 1); }), "  \n");
  const std::string long_text(90, 'x');
  EXPECT_EQ(screen([&] { kalindor::fimsg(long_text); }), " " + long_text + "\n");
  kalindor::cmpcom.master = false;
  kalindor::cmpcom.iproc = 2;
  EXPECT_EQ(screen([] { kalindor::fimsg("slave"); }), "");
}

TEST_F(InputTest, PauseGoesOnAtOnceWithoutATerminal) {
  // The test's standard input is not a terminal: the message only.
  EXPECT_EQ(screen([] { kalindor::fipaus("NSTACK too small in sort2"); }),
            " NSTACK too small in sort2\n");
}

TEST_F(InputTest, ExitClosesEveryInputLevel) {
  write("inc", "a\n");
  open_main("#file { name = inc }\n");
  ficom.indir = dir_.string();
  std::string w;
  int error = 0;
  kalindor::getcmd(w, error);
  ASSERT_EQ(w, "a");
  // The word a comes from the included file, one level above the main input on unit 10.
  EXPECT_EQ(ficom.iunit, 11);
  int count = -1;
  kalindor::fiexit(count);
  EXPECT_EQ(count, 0);
  // 9 is one below the main input's unit and means that no level is open; words in the fixture
  // stops on the same value.
  EXPECT_EQ(ficom.iunit, 9);
  EXPECT_EQ(kalindor::fifile(10), nullptr);
  EXPECT_EQ(kalindor::fifile(11), nullptr);
}

}  // namespace
}  // namespace kalindor_test
