/*
 * Checks helpers that make bytes printable, decide whether two paths name one file, and read lines
 * of bounded length. The path and line tests work on real files, each in its own emptied scratch
 * folder. The line test sends the same bytes through a string stream and a C FILE in step, so both
 * readers must agree on status and text at every call.
 */
#include "fortio/files.h"
#include "../support/test_scratch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Deletes what an earlier run left under this name, so a second call with the same name also
// removes the files of the first.
fs::path scratch(const std::string& name) {
  const fs::path dir = test_scratch::folder() / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(ShownText, EscapesBytesThatDoNotPrintAndCutsAtEighty) {
  struct Case {
    std::string in, out;
  };
  // The first escape case splits its literal after \x01 because the b would otherwise be read as a
  // further hex digit. An escape takes four characters, so after 78 x it would end at 82 and is
  // dropped whole.
  const Case cases[] = {
      {"plain text", "plain text"},
      {std::string("a\x01" "b\tc\x7f\xff", 7), "a\\x01b\\x09c\\x7F\\xFF"},
      {std::string(100, 'x'), std::string(80, 'x')},
      // An escape is never cut in the middle.
      {std::string(78, 'x') + "\x02", std::string(78, 'x')},
      {std::string("\0", 1), "\\x00"},
  };
  for (const Case& c : cases) EXPECT_EQ(fortio::shown_text(c.in), c.out) << c.out;
}

TEST(SameFile, OtherSpellingsAndLinksOfOneFile) {
  const fs::path d = scratch("same");
  std::ofstream(d / "a") << "x";
  // Same content as a, so only the identity of the file can tell them apart.
  std::ofstream(d / "b") << "x";
  fs::create_directories(d / "sub");
  fs::create_symlink(d / "a", d / "link");
  EXPECT_TRUE(fortio::same_file((d / "a").string(), (d / "sub/../a").string()));
  EXPECT_TRUE(fortio::same_file((d / "a").string(), (d / "link").string()));
  EXPECT_FALSE(fortio::same_file((d / "a").string(), (d / "b").string()));
  // Names of files that do not exist yet compare as normalised paths.
  EXPECT_TRUE(fortio::same_file((d / "new").string(), (d / "./sub/../new").string()));
  EXPECT_FALSE(fortio::same_file((d / "new").string(), (d / "a").string()));
}

TEST(ReadLine, BoundedLinesFromStreamsAndFiles) {
  const std::string exact(fortio::max_line_length, 'e');
  // Lines at the edges of the stream reader's 4096-byte chunks, and a NUL.
  const std::string c1(4095, 'c'), c2(4096, 'd'), c3(8191, 'f');
  const std::string nul("a\0b", 3);
  // The overlong line stands last, so nothing here depends on where reading resumes after it.
  const std::string text = c1 + "\n" + c2 + "\n" + c3 + "\n" + nul + "\n" + "one\n\n" + exact + "\n" + exact + "x\n";
  const std::string last_text = std::string(4095, 'g');
  std::istringstream in(text);
  const fs::path p = scratch("lines") / "f";
  // Binary mode keeps the line ends and the NUL byte for byte as in the string stream.
  std::ofstream(p, std::ios::binary) << text;
  std::FILE* f = std::fopen(p.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string a, b;
  using S = fortio::LineStatus;
  // A line of exactly max_line_length is still ok; one character more gives too_long, with the
  // text cut to the limit.
  for (const auto& [status, line] : {std::pair{S::ok, c1}, {S::ok, c2}, {S::ok, c3}, {S::ok, nul},
                                     {S::ok, std::string("one")}, {S::ok, std::string()},
                                     {S::ok, exact}, {S::too_long, exact}}) {
    EXPECT_EQ(fortio::read_line(in, a), status);
    EXPECT_EQ(fortio::read_line(f, b), status);
    EXPECT_EQ(a, line);
    EXPECT_EQ(b, line);
  }
  std::fclose(f);
  // A last line without its line end, also one that fills a chunk exactly.
  for (const std::string& last : {std::string("last"), last_text}) {
    std::istringstream tail("x\n" + last);
    EXPECT_EQ(fortio::read_line(tail, a), S::ok);
    EXPECT_EQ(fortio::read_line(tail, a), S::ok);
    EXPECT_EQ(a, last);
    // The unterminated line itself counts as ok, and the end is reported only by the call after
    // it.
    EXPECT_EQ(fortio::read_line(tail, a), S::end);
  }
}

}  // namespace
