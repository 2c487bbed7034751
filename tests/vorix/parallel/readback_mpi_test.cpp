// Readback checks on MPI: a record made as a one-process run makes it,
// replayed by the whole job.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fortio/format.h"
#include "fortio/unformatted.h"
#include "vorix/core/state.h"
#include "vorix/core/stop.h"
#include "vorix/parallel/parallel.h"
#include "vorix/parallel/readback.h"
#include "shared_folder.h"

namespace vorix {
namespace {

// A record folder for the whole job, made by the master.
class Readback : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_state();
    // Every process has to call this: the master makes the folder and broadcasts its name to the
    // others.
    dir_ = test::make_shared_folder("vxrb");
  }
  void TearDown() override { test::remove_shared_folder(dir_); }

  // A record named in the folder; on several processes the master first
  // writes its file as the one-process run would, one record per array.
  ReadbackInfo record(const std::string& ext, const std::vector<std::vector<double>>& arrays) {
    ReadbackInfo info;
    // The file on disk has ".log." between the two parts: name rb with extension t2d gives
    // rb.log.t2d.
    info.name = dir_ + "/rb";
    info.extension = ext;
    // A one-process run gets no file here, because the check under test then records instead of
    // comparing.
    if (n_procs() > 1 && is_master()) {
      fortio::UnformattedWriter w;
      EXPECT_TRUE(w.open(dir_ + "/rb.log." + ext));
      for (const std::vector<double>& a : arrays) EXPECT_TRUE(w.write_record(a.data(), a.size() * sizeof(double)));
    }
    // No process returns before the master has finished the file, so a replay cannot start on a
    // missing or half-written record.
    par_barrier();
    return info;
  }

  std::string dir_;
};

// Fills in storage order, first index fastest. In a 3 x 4 array element (2,3) has offset 2 * 3 + 1
// = 7 and the value 0.25 * 7 - 1 = 0.75, which the expected difference line below shows. The
// quarters are exact in binary.
fortio::Array<double, 2> array_2d(int n1, int n2) {
  fortio::Array<double, 2> a;
  a.allocate(fortio::Bounds{1, n1}, fortio::Bounds{1, n2});
  for (long e = 0; e < static_cast<long>(a.size()); ++e) a.data()[e] = 0.25 * static_cast<double>(e) - 1;
  return a;
}

std::vector<double> values(const fortio::Array<double, 2>& a) { return {a.data(), a.data() + a.size()}; }

std::vector<std::string> diff_lines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while ((at = out.find("diff:", at)) != std::string::npos) {
    // A last line without a newline is still taken: end is then npos, substr runs to the end of
    // the text and the next find stops the loop.
    const std::size_t end = out.find('\n', at);
    lines.push_back(out.substr(at, end - at));
    at = end;
  }
  return lines;
}

TEST_F(Readback, ReplayOfTheSameArraysFindsNoDifference) {
  fortio::Array<double, 2> a = array_2d(3, 4);
  // Two equal records, one for each of the two calls below; each call moves on by one record.
  ReadbackInfo info = record("t2d", {values(a), values(a)});
  ::testing::internal::CaptureStdout();
  readback_check_r8_2d(a, info);
  // One element moved by twice the default tolerance on the last process.
  if (my_rank() == n_procs() - 1) a(2, 3) += 2e-10;
  readback_check_r8_2d(a, info);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(info.counter, 2);
  EXPECT_EQ(info.unit, 80) << "the first free unit from 80 on";
  if (n_procs() == 1) {
    // A one-process run records both calls.
    EXPECT_EQ(info.mode, 1);
    // The writer held by info has to go before the test opens the same file for reading.
    info.out.reset();
    fortio::UnformattedReader r;
    ASSERT_TRUE(r.open(dir_ + "/rb.log.t2d"));
    std::vector<unsigned char> bytes;
    EXPECT_EQ(r.read_record(bytes), fortio::UnformattedReader::Status::ok);
    EXPECT_EQ(bytes.size(), 12 * sizeof(double));
    EXPECT_EQ(r.read_record(bytes), fortio::UnformattedReader::Status::ok);
    EXPECT_EQ(r.read_record(bytes), fortio::UnformattedReader::Status::end);
    return;
  }
  // Mode 1 records and mode 2 reads the file, which the master does alone; the others stay at 0
  // and still compare their own arrays.
  EXPECT_EQ(info.mode, is_master() ? 2 : 0);
  EXPECT_EQ(info.tolerance, readback_default_tolerance) << "the default tolerance reaches every process";
  const std::vector<std::string> lines = diff_lines(out);
  if (my_rank() == n_procs() - 1) {
    ASSERT_EQ(lines.size(), 1u);
    // The difference is the recorded value less the present one: 0.75 - (0.75 + 2e-10) = -2e-10.
    EXPECT_EQ(lines[0], "diff:t2d     (   2, 2: 3 ):  0.7500    ( -2.0000E-10) cpu:" +
                            fortio::format("(I3)", my_rank()));
    EXPECT_EQ(info.n_diff, 1);
  } else {
    EXPECT_TRUE(lines.empty()) << out;
    EXPECT_EQ(info.n_diff, 0);
  }
}

TEST_F(Readback, MoreThanFortyDifferencesStopWithFortyOneLines) {
  if (n_procs() == 1) GTEST_SKIP() << "a one-process run records";
  fortio::Array<double, 2> a = array_2d(5, 10);
  ReadbackInfo info = record("many", {values(a)});
  info.stop_on_diff = true;
  // All 50 elements are off by 1 on every process, more than the 40 differences that are
  // tolerated, so each rank has to stop by itself.
  for (long e = 0; e < static_cast<long>(a.size()); ++e) a.data()[e] += 1;
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(readback_check_r8_2d(a, info), ProgramStop);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Forty-one of the 50 possible lines: the output ends at the stop and does not run through the
  // rest of the array.
  EXPECT_EQ(diff_lines(out).size(), 41u);
  EXPECT_NE(out.find("too much diff errors in:"), std::string::npos) << out;
}

TEST_F(Readback, CheckScaleWithFixTakesTheRecordedValues) {
  fortio::Array<double, 1> a;
  a.allocate(fortio::Bounds{1, 4});
  for (int i = 1; i <= 4; ++i) a(i) = 0.5 * i;
  const std::vector<double> recorded(a.data(), a.data() + 4);
  // Written by hand rather than through record(), since this check is given its own name and unit
  // below.
  if (n_procs() > 1 && is_master()) {
    fortio::UnformattedWriter w;
    ASSERT_TRUE(w.open(dir_ + "/sc.log.scale"));
    ASSERT_TRUE(w.write_record(recorded.data(), recorded.size() * sizeof(double)));
  }
  par_barrier();
  ReadbackInfo info;
  if (my_rank() == n_procs() - 1) a(3) += 1;
  ::testing::internal::CaptureStdout();
  // The last argument asks for the fix. On the last process a(3) goes in as 2.5 and has to come
  // back as the recorded 1.5.
  check_scale(90, a, dir_ + "/sc", "scale", info, true);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(info.unit, 90);
  if (n_procs() == 1) {
    EXPECT_EQ(info.mode, 1);
    EXPECT_EQ(a(3), recorded[2] + 1) << "a one-process run only records";
    return;
  }
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(a(i), recorded[static_cast<std::size_t>(i - 1)]) << i;
  // The difference is still reported where it was found, although the value has been replaced.
  EXPECT_EQ(diff_lines(out).size(), my_rank() == n_procs() - 1 ? 1u : 0u) << out;
}

TEST(Valuecheck, MasterPrintsAllValuesWhenOneDiffers) {
  for (const bool differ : {false, true}) {
    // With one process there is nobody to differ from, so both passes use 3 and expect no output.
    const int v = differ && my_rank() == n_procs() - 1 && n_procs() > 1 ? 7 : 3;
    ::testing::internal::CaptureStdout();
    valuecheck_int("n_part", v);
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (differ && n_procs() > 1 && is_master()) {
      EXPECT_NE(out.find("n_part valuecheck failed:"), std::string::npos) << out;
      EXPECT_NE(out.find("7"), std::string::npos) << out;
    } else {
      // Silence is expected from the master when the values agree, and from the other processes in
      // both passes.
      EXPECT_EQ(out, "");
    }
  }
}

}  // namespace
}  // namespace vorix
