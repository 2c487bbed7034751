// The bunch of the wake tests: N particles at the quantiles of a Gaussian
// z_i = sigma Phi^-1((i - 0.5)/N), so that the bunch's charge profile is a
// Gaussian of width sigma without random noise, in a store of n columns with
// the species table filled and wake 1 at its deck defaults.
#pragma once

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <unistd.h>
#include <fstream>
#include <string>

#include "vorix/core/constants.h"
#include "vorix/core/input.h"
#include "vorix/core/state.h"
#include "vorix/core/store.h"
#include "vorix/core/wakefield.h"
#include "vorix/core/zdump.h"
#include "vorix/deck/defaults.h"

namespace vorix::testing {

// Inverse of the standard normal distribution: a bisection on erfc, exact to
// rounding (the fixture is built once per test).
inline double normal_quantile(double p) {
  double lo = -10, hi = 10;
  for (int it = 0; it < 64; ++it) {
    const double mid = (lo + hi) / 2;
    if (0.5 * std::erfc(-mid / std::sqrt(2.0)) < p) lo = mid; else hi = mid;
  }
  return (lo + hi) / 2;
}

// A store of n electrons: particle i (column i - 1) at z_i, the whole
// charge q_total [nC] shared equally, pz = bg, status 3 (active).
inline void gaussian_bunch(int n, double sigma = 1e-3, double q_total = -1.0, double bg = 100.0) {
  reset_state();
  set_defaults();
  set_constants();
  input.n_part = n;
  input.n_real = 9;
  input.n_int = 5;
  vector.pvec.allocate(fortio::Bounds{1, 9}, fortio::Bounds{0, n - 1});
  vector.ivec.allocate(fortio::Bounds{1, 5}, fortio::Bounds{0, n - 1});
  for (int i = 1; i <= n; ++i) {
    const int k = i - 1;
    vector.pvec(3, k) = sigma * normal_quantile((i - 0.5) / n);
    vector.pvec(6, k) = bg;
    vector.pvec(8, k) = q_total / n;
    vector.pvec(9, k) = std::sqrt(1 + bg * bg);
    vector.ivec(2, k) = 1;
    vector.ivec(3, k) = 3;
  }
}

// Wake j of the given type and file at z = 0, acting at the checkpoint 0.
inline void one_wake(int j, const std::string& type, const std::string& file) {
  wakefield.n_wake = std::max(wakefield.n_wake, j);
  wakefield.wk_type(j) = type + std::string(40 - type.size(), ' ');
  wakefield.wk_filename(j) = file + std::string(150 - file.size(), ' ');
  wakefield.wk_z(j) = 0;
  wakefield.wk_check_z(j) = 0;
  zdump.z_check = 0;
}

// A scratch file in the test's scratch folder (the working directory), named
// as given: messages show at most 80 characters of a file name.
inline std::string scratch_file(const std::string& name, const std::string& text) {
  std::ofstream(name) << text;
  return name;
}

// The fixture of the wake method tests: 20000 electrons of q_total [nC] in
// all at the quantiles of a Gaussian of 1 mm, 100 Gaussian bins of equal
// length, "WK_SMOOTH" 0.5, pz = 100; wake 1 of the given type and table text.
inline void quantile_fixture(const std::string& type, const std::string& name, const std::string& table,
                             double q_total = -1.0) {
  gaussian_bunch(20000, 1e-3, q_total);
  one_wake(1, type, scratch_file(name, table));
  wakefield.wk_n_bin(1) = 100;
  wakefield.wk_sub(1) = 1;
  wakefield.wk_ip_method(1) = 2;
  wakefield.wk_smooth(1) = 0.5;
}

}  // namespace vorix::testing
