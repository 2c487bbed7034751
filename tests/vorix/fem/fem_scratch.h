// A scratch folder of its own for the tests that write solver files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "vorix/core/state.h"
#include "vorix/core/stop.h"

namespace vorix::test {

class FemScratch : public testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() /
           ("vorix_fem_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
    reset_state();
  }
  // Runs f with standard output captured; `stopped`: it ended through the
  // error stop with status 1.
  std::string captured(const std::function<void()>& f) {
    stopped = false;
    testing::internal::CaptureStdout();
    try {
      f();
    } catch (const ProgramStop& s) {
      stopped = s.status == 1;
    }
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }
  bool stopped = false;
  std::filesystem::path old_, dir_;
};

}  // namespace vorix::test
