// The per-test frame of a unit-test program: before each test the program's
// state goes back to its start and the test runs in a scratch folder of its
// own under the build tree (<root>/<suite>.<test>.<pid>); after it the
// working directory is restored and the state reset again, which closes every
// file the test left open.  The folder of a test that passed is removed; that
// of a failed test is kept to look at.  No test removes another's folder, so
// the program passes as well run whole in one process as one test at a time.
//
// A program installs the frame once, from a source file of its own:
//
//   const bool installed = test_scratch::install(VORIX_TEST_SCRATCH, vorix::reset_state);
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace test_scratch {

namespace detail {

struct Frame {
  std::filesystem::path root;
  void (*reset)() = nullptr;
  std::filesystem::path folder;  // the running test's
  std::filesystem::path home;    // the working directory before it
};

inline Frame& frame() {
  static Frame f;
  return f;
}

// A folder name from the test's names: parameterised names carry "/".
inline std::string folder_name(const ::testing::TestInfo& info) {
  std::string name = std::string(info.test_suite_name()) + "." + info.name() + "." + std::to_string(getpid());
  for (char& c : name)
    if (c == '/' || c == '\\' || c == ' ') c = '_';
  return name;
}

class Listener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo& info) override {
    Frame& f = frame();
    if (f.reset) f.reset();
    f.home = std::filesystem::current_path();
    f.folder = f.root / folder_name(info);
    std::error_code ec;
    std::filesystem::remove_all(f.folder, ec);
    std::filesystem::create_directories(f.folder);
    std::filesystem::current_path(f.folder);
  }
  void OnTestEnd(const ::testing::TestInfo& info) override {
    Frame& f = frame();
    std::filesystem::current_path(f.home);
    if (f.reset) f.reset();
    const ::testing::TestResult* r = info.result();
    std::error_code ec;
    if (r != nullptr && !r->Failed()) std::filesystem::remove_all(f.folder, ec);
    f.folder.clear();
  }
};

}  // namespace detail

// Installs the frame for every test of the program: scratch folders under
// root, the state put back by reset (nullptr: no state).
inline bool install(const char* root, void (*reset)()) {
  detail::Frame& f = detail::frame();
  f.root = root;
  f.reset = reset;
  ::testing::UnitTest::GetInstance()->listeners().Append(new detail::Listener);
  return true;
}

// The running test's scratch folder (the working directory while it runs).
inline const std::filesystem::path& folder() { return detail::frame().folder; }

}  // namespace test_scratch
