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
#include "../../support/test_scratch.h"

namespace vorix::test {

class FemScratch : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_scratch::folder();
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
  std::filesystem::path dir_;
};

}  // namespace vorix::test
