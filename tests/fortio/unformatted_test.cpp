/*
 * Checks binary files made of records whose byte length stands both before and after the data. The
 * fixture gives each test paths in a scratch folder and raw byte access, so the layout can be
 * compared directly and damaged files built without the writer. A writer is closed or goes out of
 * scope before its file is read back.
 */
#include "fortio/unformatted.h"
#include "../support/test_scratch.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using Status = fortio::UnformattedReader::Status;

class Unformatted : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_scratch::folder();
  }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  // A file that cannot be opened gives an empty vector, not an error.
  std::vector<unsigned char> bytes(const std::string& p) const {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void write_bytes(const std::string& p, const std::vector<unsigned char>& b) const {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  fs::path dir_;
};

TEST_F(Unformatted, RecordLayoutIsLengthBytesLength) {
  std::string p = path("a.bin");
  fortio::UnformattedWriter w;
  ASSERT_TRUE(w.open(p));
  // The 4-byte integer and 8-byte double are packed without padding; two 4-byte markers bring the
  // file to 20 bytes.
  ASSERT_TRUE(w.write(int32_t{7}, 1.5));  // 12 bytes
  ASSERT_TRUE(w.close());
  std::vector<unsigned char> b = bytes(p);
  ASSERT_EQ(b.size(), 20u);
  EXPECT_EQ(std::vector<unsigned char>(b.begin(), b.begin() + 4),
            (std::vector<unsigned char>{12, 0, 0, 0}));
  EXPECT_EQ(std::vector<unsigned char>(b.end() - 4, b.end()),
            (std::vector<unsigned char>{12, 0, 0, 0}));
  EXPECT_EQ(b[4], 7);
  EXPECT_TRUE(fortio::looks_unformatted(p));
}

TEST_F(Unformatted, RoundTripAppendAndTypedRead) {
  std::string p = path("b.bin");
  {
    fortio::UnformattedWriter w;
    ASSERT_TRUE(w.open(p));
    std::vector<double> v{1, 2, 3};
    ASSERT_TRUE(w.write(std::string("REF "), v, 2.5f));
    ASSERT_TRUE(w.write_record(nullptr, 0));  // an empty record
  }
  {
    fortio::UnformattedWriter w;
    // Opening with true keeps the two records already there, so the reader below counts three.
    ASSERT_TRUE(w.open(p, true));
    std::array<int, 2> a{-1, 300000};
    ASSERT_TRUE(w.write(a));
  }
  fortio::UnformattedReader r;
  ASSERT_TRUE(r.open(p));
  // The record stores no element counts, so the string and vector must have their sizes before the
  // read: 4 + 24 + 4 bytes here.
  std::string tag(4, ' ');
  std::vector<double> v(3);
  float f = 0;
  ASSERT_EQ(r.read(tag, v, f), Status::ok);
  EXPECT_EQ(tag, "REF ");
  EXPECT_EQ(v, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(f, 2.5f);
  // One element to begin with, so that an empty result proves the read cleared it.
  std::vector<unsigned char> rec{9};
  ASSERT_EQ(r.read_record(rec), Status::ok);
  EXPECT_TRUE(rec.empty());
  int i = 0, j = 0, k = 0;
  EXPECT_EQ(r.read(i, j, k), Status::short_record);  // record holds two integers
  EXPECT_EQ(i, -1);
  // The short read still consumed its record, so the next one finds the end of the file.
  EXPECT_EQ(r.read_record(rec), Status::end);
  EXPECT_EQ(r.records_read(), 3);
}

TEST_F(Unformatted, DamagedFilesAreErrorsNotOverreads) {
  std::string p = path("c.bin");
  {
    fortio::UnformattedWriter w;
    ASSERT_TRUE(w.open(p));
    ASSERT_TRUE(w.write(1.0, 2.0));
    ASSERT_TRUE(w.write(3.0, 4.0));
  }
  // The second record has its length at bytes 24 to 27, data at 28 to 43 and trailer at 44 to 47.
  // Dropping 6 bytes therefore cuts into its data, and keeping 26 cuts its leading marker.
  const std::vector<unsigned char> good = bytes(p);  // 2 records of 24 bytes
  struct {
    const char* what;
    std::vector<unsigned char> file;
    Status second;
  } cases[] = {
      {"cut inside the second record", {good.begin(), good.end() - 6}, Status::truncated},
      {"cut inside the second marker", {good.begin(), good.begin() + 26}, Status::truncated},
      {"second trailer changed", good, Status::bad_marker},
      {"second length huge", good, Status::truncated},
      {"second length negative", good, Status::bad_marker},
  };
  cases[2].file[47] = 1;
  // Byte 27 is the top byte of the little-endian length: 0x7f makes it a positive number far
  // beyond the file, while 0xff in the next case sets the sign bit.
  cases[3].file[24 + 3] = 0x7f;
  cases[4].file[24 + 3] = 0xff;
  for (auto& c : cases) {
    write_bytes(p, c.file);
    fortio::UnformattedReader r;
    ASSERT_TRUE(r.open(p));
    double a = 0, b = 0;
    EXPECT_EQ(r.read(a, b), Status::ok) << c.what;
    EXPECT_EQ(r.read(a, b), c.second) << c.what;
    // The second record's data would have made a 3.0.
    EXPECT_EQ(a, 1.0) << c.what;  // values untouched by the failed read
    EXPECT_NE(r.error().find("record 2"), std::string::npos) << c.what;
    EXPECT_EQ(r.read(a, b), c.second) << c.what;  // the error stays
  }
}

// Both markers must agree and fit the file. The text case fails because its first four characters,
// taken as a length, give 540028465 in a file of 12 bytes.
TEST_F(Unformatted, LooksUnformatted) {
  std::string p = path("d.bin");
  struct {
    const char* what;
    std::vector<unsigned char> file;
    bool expected;
  } cases[] = {
      {"valid record", {3, 0, 0, 0, 'a', 'b', 'c', 3, 0, 0, 0}, true},
      {"valid empty record", {0, 0, 0, 0, 0, 0, 0, 0}, true},
      {"text file", {'1', '.', '0', ' ', '2', '.', '0', '\n', '3', '\n', '\n', '\n'}, false},
      {"too short for its length", {3, 0, 0, 0, 'a', 'b', 'c', 3, 0}, false},
      {"trailer differs", {3, 0, 0, 0, 'a', 'b', 'c', 4, 0, 0, 0}, false},
      {"negative length", {0xfc, 0xff, 0xff, 0xff, 0, 0, 0, 0}, false},
      {"empty file", {}, false},
  };
  for (auto& c : cases) {
    write_bytes(p, c.file);
    EXPECT_EQ(fortio::looks_unformatted(p), c.expected) << c.what;
  }
  EXPECT_FALSE(fortio::looks_unformatted(path("missing")));
}

}  // namespace
