// A scratch folder of input files for the readers of the layer language: the
// main input is opened by absolute path, so tests never change directory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kalindor/comm/comm.h"
#include "kalindor/core/fileio.h"
#include "kalindor/core/parser.h"
#include "kalindor/core/state.h"
#include "../../support/test_scratch.h"

namespace kalindor_test {

namespace fs = std::filesystem;

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test_scratch::folder(); }

  fs::path path(const std::string& name) const { return dir_ / name; }

  void write(const std::string& name, const std::string& text) const {
    fs::create_directories(path(name).parent_path());
    std::ofstream(path(name), std::ios::binary) << text;
  }

  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Writes the main input and opens it as the driver does.
  void open_main(const std::string& text) {
    write("kalndr.in", text);
    const std::string p = path("kalndr.in").string();
    int error = 0;
    kalindor::fiinit(p, static_cast<int>(p.size()), error);
    ASSERT_EQ(error, 0);
    kalindor::parini(error);
    ASSERT_EQ(error, 0);
  }

  // The words getcmd gives up to the "exit" that the end of the main input
  // turns into; stops at the first error, which it returns in error.
  std::vector<std::string> words(int& error) {
    std::vector<std::string> out;
    std::string w;
    for (int guard = 0; guard < 1000; ++guard) {
      kalindor::getcmd(w, error);
      if (error != 0) break;
      if (w == "exit" && kalindor::ficom.iunit == 9) break;
      out.push_back(w);
    }
    return out;
  }

  fs::path dir_;
};

// Captures what fimsg prints while f runs.
template <class F>
std::string screen(F&& f) {
  ::testing::internal::CaptureStdout();
  f();
  return ::testing::internal::GetCapturedStdout();
}

// The screen line fimsg makes of a message: a blank, the text padded to 72.
inline std::string msg_line(const std::string& text) {
  std::string s = " " + text;
  if (s.size() < 73) s.resize(73, ' ');
  return s + "\n";
}

}  // namespace kalindor_test
