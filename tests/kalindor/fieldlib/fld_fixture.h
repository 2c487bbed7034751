// Helpers of the field-library tests: the library's error stop with the
// lines it printed, and reference paths given through the path hook.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kalindor/core/state.h"
#include "kalindor/fieldlib/fldcom.h"
#include "kalindor/fieldlib/fldlib.h"

namespace kalindor::testing {

// Runs fn, which must end with the library's error stop (status 1), and
// returns what it printed on standard output.
template <class F>
std::string library_stop(F fn) {
  ::testing::internal::CaptureStdout();
  int status = 0;
  try {
    fn();
  } catch (const ProgramStop& stop) {
    status = stop.status;
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 1) << out;
  return out;
}

// Standard output of fn, which must return normally.
template <class F>
std::string printed(F fn) {
  ::testing::internal::CaptureStdout();
  fn();
  return ::testing::internal::GetCapturedStdout();
}

inline bool has_line(const std::string& out, const std::string& line) {
  return out.find(" " + line + "\n") != std::string::npos || out.rfind(" " + line, 0) == 0;
}

inline constexpr double c_light = 299792458.0;

// The settings the force methods give, in their order, with the path limits.
inline void valid_settings() {
  finit("q0", 1);
  finit("xnsigt", 5);
  finit("relacc", 1e-4);
  finit("zsymmetry", 1);
  finit("1dmirror", 1);
  finit("hc", 0);
  finit("hmax", 0.5);
  finit("rintmi", 1e-6);
  finit("notalman", 0);
  finit("nogamma2", 0);
  finit("1dpoleex", 0);
  finit("method", 2);
  finit("sigmat", 1e-12);
  finit("sigmaz", 1e-4);
  finit("Slow", -1);
  finit("Shigh", 1);
  finit("sstpma", 0.1);
  finit("Rintma", 0.5);
}

// A straight path along x at constant gamma, passing s = 0 at t = 0; counts
// its calls and keeps the last level asked for.
struct StraightPath {
  static inline double gamma = 100;
  static inline int calls = 0;
  static inline int last_level = 0;
  static double beta() { return std::sqrt(1 - 1 / (gamma * gamma)); }
  static void path(double s, int level, Path11& rec) {
    ++calls;
    last_level = level;
    rec.fill(0);
    rec[0] = s / (beta() * c_light);
    rec[1] = gamma;
    rec[2] = s;
    rec[5] = 1;
  }
  static void install(double g) {
    gamma = g;
    calls = 0;
    last_level = 0;
    fldhok.path = &StraightPath::path;
  }
};

// A circle of radius 10 m turning left from the origin along x, at a
// constant gamma.
struct CirclePath {
  static constexpr double radius = 10;
  static inline double gamma = 1000;
  static double beta() { return std::sqrt(1 - 1 / (gamma * gamma)); }
  static void path(double s, int, Path11& rec) {
    const double a = s / radius;
    rec.fill(0);
    rec[0] = s / (beta() * c_light);
    rec[1] = gamma;
    rec[2] = radius * std::sin(a);
    rec[3] = radius * (1 - std::cos(a));
    rec[5] = std::cos(a);
    rec[6] = std::sin(a);
    rec[8] = -std::sin(a) / radius;
    rec[9] = std::cos(a) / radius;
  }
};

}  // namespace kalindor::testing
