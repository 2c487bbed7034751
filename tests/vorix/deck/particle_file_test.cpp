/*
 * Checks that ParticleFileReader returns the same records from text and unformatted files, and
 * that malformed content ends in a ProgramStop with a message naming the file and record. Each
 * test builds the file's bytes from a row table or a literal, writes them to a scratch folder and
 * drains the reader through read_all. Successful reads go to expect_rows, while the failure cases
 * search the captured standard output.
 */
#include "vorix/core/stop.h"
#include "vorix/deck/particle_file.h"

#include <gtest/gtest.h>

#include "particle_files.h"
#include "vorix/core/state.h"

namespace vorix {
namespace {

using test::Row;

// Shared by the good and the bad cases. The literal text in FreeFormTextRecords repeats these
// values, and the bad cases append a fourth record to these three, so a change here must be
// carried to both.
const std::vector<Row> rows = {
    {{1e-4, -2e-4, 0.25, 12.0, -3.5, 5.0e6, 0.125, -1e-3}, 1, 5},
    {{3e-4, 1e-4, 1e-3, 100.5, 20.25, -250.0, 1e-3, 1e-4}, 1, 3},
    {{-5e-4, 0.0, -2e-3, 0.0, 1.5, 125.0, -2e-3, 1e-4}, 3, -1},
};

std::vector<ParticleRecord> read_all(const std::string& name, bool& unformatted) {
  ParticleFileReader reader(name);
  // Taken before the first next(), so the caller has the detected form even when a record later
  // throws.
  unformatted = reader.unformatted();
  std::vector<ParticleRecord> out;
  ParticleRecord rec;
  while (reader.next(rec)) out.push_back(rec);
  return out;
}

void expect_rows(const std::vector<ParticleRecord>& got) {
  // A fatal assertion leaves only this helper, which is enough to keep the loop from indexing past
  // the end of a short result.
  ASSERT_EQ(got.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (int j = 0; j < 8; ++j) EXPECT_DOUBLE_EQ(got[i].r[j], rows[i].r[j]) << i << "," << j;
    EXPECT_EQ(got[i].species, rows[i].species);
    EXPECT_EQ(got[i].status, rows[i].status);
  }
}

TEST(ParticleFile, TextAndUnformattedFormsHoldTheSameRecords) {
  test::ScratchDir dir;
  test::write_raw(dir.path("a.txt"), test::text_rows(rows));
  test::write_raw(dir.path("a.bin"), test::unformatted_rows(rows));
  // Starts as the opposite of the expected answer, so the check passes only if the reader really
  // reported the form.
  bool unformatted = true;
  expect_rows(read_all(dir.path("a.txt"), unformatted));
  EXPECT_FALSE(unformatted);
  expect_rows(read_all(dir.path("a.bin"), unformatted));
  EXPECT_TRUE(unformatted);
}

TEST(ParticleFile, FreeFormTextRecords) {
  // Commas, several lines per record, blank lines, Fortran exponents and text
  // after the tenth item are all list-directed input.
  reset_state();
  test::ScratchDir dir;
  const std::string name = dir.path("free.txt");
  test::write_raw(name,
                  "1.0E-04 -2.0D-04 .25 12 -3.5 5.0e6 0.125 -1e-3 1 5 trailing words\n"
                  "\n"
                  "3.0E-04, 1.0E-04, 1.0E-03,\n"
                  "  100.5, 20.25, -250., 1.0E-03, 1.0E-04, 1, 3\n"
                  "-5.0E-04 0. -2.0E-03 0.0 1.5 125 -2.0E-03 1.0E-04 3 -1");
  bool unformatted = true;
  expect_rows(read_all(name, unformatted));
}

TEST(ParticleFile, UnformattedRecordLongerThanAParticleIsReadForItsFirst72Bytes) {
  test::ScratchDir dir;
  const std::string name = dir.path("long.bin");
  std::string bytes;
  // The length word 80 covers the 72 particle bytes plus 8 filler bytes. Rows 2 and 3 come out
  // right only if the reader skips the filler and the closing length word.
  for (const Row& w : rows) bytes += test::marker(80) + test::payload(w) + std::string(8, 'x') + test::marker(80);
  test::write_raw(name, bytes);
  bool unformatted = false;
  expect_rows(read_all(name, unformatted));
  EXPECT_TRUE(unformatted);
}

struct BadCase {
  const char* what;
  std::string content;
  const char* where;   // names the record
  const char* reason;
  // GoogleTest finds this by argument-dependent lookup and prints the case's description instead
  // of its raw bytes.
  friend void PrintTo(const BadCase& c, std::ostream* os) { *os << c.what; }
};

class ParticleFileFails : public ::testing::TestWithParam<BadCase> {};

TEST_P(ParticleFileFails, StopsNamingFileAndRecord) {
  test::ScratchDir dir;
  const std::string name = dir.path("bad.ini");
  test::write_raw(name, GetParam().content);
  ::testing::internal::CaptureStdout();
  bool unformatted = false;
  // Non-fatal, so the capture begun above is still ended when nothing is thrown.
  EXPECT_THROW(read_all(name, unformatted), ProgramStop) << GetParam().what;
  std::fflush(stdout);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Error reading input distribution"), std::string::npos) << out;
  EXPECT_NE(out.find(name + ", " + GetParam().where), std::string::npos) << out;
  EXPECT_NE(out.find(GetParam().reason), std::string::npos) << out;
  EXPECT_NE(out.find("Program stops"), std::string::npos) << out;
}

// Must stay below rows: namespace-scope objects in one source file are initialized in order of
// definition.
const std::string text = test::text_rows(rows);
const std::string bin = test::unformatted_rows(rows);

// Text cases append to complete lines, so the bad line is record 4. In bin each record takes 4 +
// 72 + 4 = 80 bytes, so cutting 20 of the 240 ends inside the third payload. The explicit length 2
// keeps the zero byte of "\x48\0", giving half a length word. "H" is that same byte 0x48, the low
// byte of 72, so a first byte alone can't tell the two forms apart.
INSTANTIATE_TEST_SUITE_P(
    Files, ParticleFileFails,
    ::testing::Values(
        BadCase{"a non-numeric item", text + "1 2 3 4 5 abc 7 8 1 5\n", "record 4",
                "item 6 is not a number: abc"},
        BadCase{"species written as a real", text + "1 2 3 4 5 6 7 8 1.0 5\n", "record 4",
                "item 9 is not an integer: 1.0"},
        BadCase{"a last record with fewer than 10 items", text + "1 2 3 4 5 6 7\n",
                "record 4", "the file ends after item 7 of 10"},
        BadCase{"a slash before the tenth item", text + "1 2 3 4 5 6 7 8 1 /\n", "record 4",
                "the record ends after item 9 of 10"},
        BadCase{"a null item", text + "1 2 3,,5 6 7 8 1 5\n", "record 4", "item 4 is empty"},
        BadCase{"a text record beginning with H", "H 2 3 4 5 6 7 8 1 5\n", "record 1",
                "item 1 is not a number: H"},
        BadCase{"an unformatted last record cut short", bin.substr(0, bin.size() - 20), "record 3",
                "the file ends inside the record"},
        BadCase{"an unformatted file ending inside a length word", bin + std::string("\x48\0", 2), "record 4",
                "the file ends inside the record"},
        BadCase{"unformatted length words that differ",
                bin + test::marker(72) + test::payload(rows[0]) + test::marker(73), "record 4",
                "differ"},
        BadCase{"an unformatted record of 40 bytes",
                bin + test::marker(40) + std::string(40, '\0') + test::marker(40), "record 4",
                "fewer than the 72 bytes"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace vorix
