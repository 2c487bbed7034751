/*
 * Checks the record counts that get_size returns for text and unformatted particle tables, and the
 * way it stops on unusable ones. The parameterised tests write the bytes of a case unchanged into
 * a scratch folder and call get_size on that file. Good cases compare the count; failing ones
 * capture stdout around the call and expect both ProgramStop and the report text.
 */
#include "vorix/core/stop.h"
#include "vorix/deck/record_count.h"

#include <gtest/gtest.h>

#include "particle_files.h"
#include "vorix/core/state.h"

namespace vorix {
namespace {

using test::Row;

// Eight reals and two integers per row, which at 8 and 4 bytes make the 72 bytes of a particle
// record. Row 2 starts with 2e-3, -4e-3, 2e-4, 20.
std::vector<Row> bunch_rows(int n) {
  std::vector<Row> rows;
  for (int i = 0; i < n; ++i)
    rows.push_back({{1e-3 * i, -2e-3 * i, 1e-4 * i, 10.0 * i, -5.0, 1e3 * i, 1e-3 * i, 1e-5}, 1, 5});
  return rows;
}

struct CountCase {
  const char* what;
  std::string content;
  int n;
  // googletest prints parameters through PrintTo, so the label appears instead of raw file bytes.
  friend void PrintTo(const CountCase& c, std::ostream* os) { *os << c.what; }
};

class RecordCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(RecordCount, CountsRecords) {
  test::ScratchDir dir;
  const std::string name = dir.path("table.dat");
  test::write_raw(name, GetParam().content);
  // Starting at -1 shows that the 0 for an empty file was really set by the call.
  int n = -1;
  get_size(name, n);
  EXPECT_EQ(n, GetParam().n) << GetParam().what;
}

std::string lines(int n, const std::string& head) {
  std::string s;
  for (int i = 0; i < n; ++i) s += head + " " + std::to_string(i) + " 2.5\n";
  return s;
}

// Five lines with two blank ones give 3, and the last counts without a newline. 'H' is ASCII 72,
// the first byte of a little-endian length word for a 72-byte record, so that text could pass for
// unformatted data.
INSTANTIATE_TEST_SUITE_P(
    Files, RecordCount,
    ::testing::Values(
        CountCase{"101 text lines and a trailing empty line", lines(101, "0.1") + "\n", 101},
        CountCase{"blank lines inside are skipped", "1 2\n\n   \n3 4\n5 6", 3},
        CountCase{"a record starting with H stays text", lines(7, "H") + lines(3, "1.0"), 10},
        CountCase{"a record starting with h stays text", lines(4, "h"), 4},
        CountCase{"empty file", "", 0},
        CountCase{"1000 unformatted particle records",
                  test::unformatted_rows(bunch_rows(1000)), 1000},
        CountCase{"text particle rows", test::text_rows(bunch_rows(12)), 12}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

struct FailCase {
  const char* what;
  // When false, the file stays absent and content is unused.
  bool create;
  std::string content;
  const char* message;
  friend void PrintTo(const FailCase& c, std::ostream* os) { *os << c.what; }
};

class RecordCountFails : public ::testing::TestWithParam<FailCase> {};

TEST_P(RecordCountFails, StopsWithReport) {
  test::ScratchDir dir;
  const std::string name = dir.path("dist.ini");
  if (GetParam().create) test::write_raw(name, GetParam().content);
  int n = -1;
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(get_size(name, n), ProgramStop) << GetParam().what;
  std::fflush(stdout);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(GetParam().message), std::string::npos) << out;
  EXPECT_NE(out.find("Program stops"), std::string::npos) << out;
  if (GetParam().create) {
    EXPECT_NE(out.find("Error while reading file: "), std::string::npos) << out;
  }
}

// Three intact records: cutting the end damages record 3, appended bytes become record 4.
const std::string good = test::unformatted_rows(bunch_rows(3));

INSTANTIATE_TEST_SUITE_P(
    Files, RecordCountFails,
    ::testing::Values(
        FailCase{"missing file", false, "", " not found"},
        FailCase{"last record cut short", true, good.substr(0, good.size() - 10),
                 "record 3: the file ends inside the record"},
        FailCase{"a length word cut short", true, good + test::marker(72).substr(0, 2),
                 "record 4: the file ends inside the record"},
        FailCase{"a record of 16 bytes", true,
                 good + test::marker(16) + std::string(16, '\0') + test::marker(16),
                 "record 4: the record holds fewer than the 72 bytes of a particle"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace vorix

namespace vorix {
namespace {

TEST(RecordCount, FailedExistenceQueryReportsBothLines) {
  test::ScratchDir dir;
  const std::string name = dir.path("loop.dat");
  std::filesystem::create_symlink(name, name);  // a link to itself cannot be resolved
  int n = -1;
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(get_size(name, n), ProgramStop);
  std::fflush(stdout);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const auto query = out.find("doesn't exist");
  const auto missing = out.find(" not found");
  EXPECT_NE(query, std::string::npos) << out;
  // npos is the largest value, so without this check the order test below would pass when " not
  // found" is absent.
  EXPECT_NE(missing, std::string::npos) << out;
  EXPECT_LT(query, missing) << out;
}

}  // namespace
}  // namespace vorix
