// Small particle files for the deck tests: a scratch folder per test and
// writers for the text and the unformatted form of the particle file.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "fortio/format.h"
#include "vorix/core/contrl.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/state.h"
#include "vorix/core/steer.h"
#include "vorix/core/units.h"
#include "vorix/core/zdump.h"

namespace vorix::test {

struct Row {
  std::array<double, 8> r;  // x, y, z, px, py, pz, t, q
  int species;
  int status;
};

// What the particle reader needs of the deck read: the steering selection
// (all codes from -6 measured while particles wait, active ones otherwise), a
// grid size for the cell hints, the tracking end and the automatic "Z_MIN"
// and cathode position.
inline void bunch_reader_state() {
  for (int s = -100; s <= 100; ++s) {
    steer.stat(1, s) = s >= -6;
    steer.stat(2, s) = s >= 2;
  }
  grid.nrad = 12;
  zdump.zstop = 2.5;
  input.z_min = zdump.zstop;
  contrl.l_zmin_auto = contrl.l_zcath_auto = true;
}

// A scratch folder removed at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Short: the particle reader uses only the first 80 characters of a name.
    const std::size_t h =
        std::hash<std::string>{}(std::string(info->test_suite_name()) + "." + info->name());
    dir_ = std::filesystem::path("/tmp") /
           ("vx" + std::to_string(::getpid()) + "_" + std::to_string(h % 1000000007));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~ScratchDir() { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& file) const { return (dir_ / file).string(); }

 private:
  std::filesystem::path dir_;
};

// A test that runs in its own scratch folder, where the program writes its
// tables, with every block at its program-start state.
class InScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path(""));
  }
  void TearDown() override {
    close_all_units();
    std::filesystem::current_path(home_);
  }

 private:
  ScratchDir dir_;
  std::filesystem::path home_;
};

// The lines of a text file, without their line ends.
inline std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> v;
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

inline void write_raw(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// One line per record in the writers' row format "(1P,8E20.12,2I4)".
inline std::string text_rows(const std::vector<Row>& rows) {
  std::string s;
  for (const Row& w : rows)
    s += fortio::format("(1P,8E20.12,2I4)", w.r[0], w.r[1], w.r[2], w.r[3], w.r[4], w.r[5], w.r[6],
                        w.r[7], w.species, w.status) +
         "\n";
  return s;
}

inline std::string marker(std::int32_t len) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((static_cast<std::uint32_t>(len) >> (8 * i)) & 0xff);
  return s;
}

inline std::string payload(const Row& w) {
  std::string s(72, '\0');
  for (int i = 0; i < 8; ++i) std::memcpy(&s[8 * i], &w.r[i], 8);
  const std::int32_t iv[2] = {w.species, w.status};
  std::memcpy(&s[64], iv, 8);
  return s;
}

// Sequential unformatted records of 72 bytes with their length words.
inline std::string unformatted_rows(const std::vector<Row>& rows) {
  std::string s;
  for (const Row& w : rows) s += marker(72) + payload(w) + marker(72);
  return s;
}

}  // namespace vorix::test
