// Scratch folder, profile files and captured output for the tests of the
// solenoid and quadrupole set-ups and fields.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "vorix/core/alloc_values.h"
#include "vorix/core/state.h"
#include "vorix/core/stop.h"
#include "vorix/core/temp_file.h"
#include "vorix/deck/alloc.h"
#include "../../support/test_scratch.h"

namespace vorix::testing {

class FieldFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_scratch::folder();
  }
  void TearDown() override {
  }
  static void write(const std::string& name, const std::string& text) { std::ofstream(name) << text; }
  // A profile of f(z) at n points from z0 to z1, in full precision.
  static void write_profile(const std::string& name, double z0, double z1, int n,
                            const std::function<double(double)>& f) {
    std::FILE* out = std::fopen(name.c_str(), "w");
    for (int i = 0; i < n; ++i) {
      const double z = z0 + (z1 - z0) * i / (n - 1);
      std::fprintf(out, "%.17g %.17g\n", z, f(z));
    }
    std::fclose(out);
  }
  // Allocation code 6 or 7 with `rows` rows and the scratch buffer the set-up
  // loop gives its readers (from index `lo`).
  static void tables(int code, int rows, int lo) {
    alloc_values.n_alloc = rows;
    alloc(code);
    temp_file.temp_len = rows;
    temp_file.temp_buf.allocate(fortio::Bounds{lo, rows});
  }
  // Runs f with standard output captured; `stopped` tells whether it ended
  // through exit_prog.
  std::string run(const std::function<void()>& f) {
    stopped = false;
    ::testing::internal::CaptureStdout();
    try {
      f();
    } catch (const ProgramStop&) {
      stopped = true;
    }
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
  }
  bool stopped = false;
  std::filesystem::path dir_;
};

inline bool contains(const std::string& s, const std::string& what) { return s.find(what) != std::string::npos; }

inline std::string padded(const std::string& s, std::size_t n = 150) { return s + std::string(n - s.size(), ' '); }

}  // namespace vorix::testing
