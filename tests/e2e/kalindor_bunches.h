// Bunches of the CSR tracker's whole-program runs and the comparison of the
// bunch files two builds write.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "beam_tables.h"

namespace e2e {

// A "particles" layer of n electrons of `momentum` eV/c along x with
// `charge` C in all, placed at the quantiles (k - 0.5)/n of a Gaussian of
// rms `sigma_z` by quiet start: the centre particle first (the reference of
// the bunch), the others relative to it.  With `transverse` > 0 the others
// stand at y = transverse (2 frac(k g) - 1), g the golden ratio's
// fractional part: spread over +-transverse with no mirror symmetry, so
// that no two particles tie for an extreme of the bunch and rounding
// decides nothing (the boundary polygon of a mesh, a box edge).
inline std::string quiet_line_bunch(int n, double sigma_z, double momentum, double charge,
                                    double transverse = 0) {
  std::string s = "particles { array = 0 0 0 0 0 0 0\n";
  char row[200];
  const int centre = n / 2;
  auto z_of = [&](int k) { return sigma_z * normal_quantile((k - 0.5) / n); };
  std::snprintf(row, sizeof row, " 0 0 0 %.17g 0 0 %.17g\n", momentum, charge / n);
  s += row;
  for (int k = 1; k <= n; ++k) {
    if (k == centre) continue;
    const double g = 0.6180339887498949 * k;
    const double y = transverse == 0 ? 0.0 : transverse * (2 * (g - std::floor(g)) - 1);
    std::snprintf(row, sizeof row, " %.17g %.17g 0 0 0 0 %.17g\n", z_of(k) - z_of(centre), y, charge / n);
    s += row;
  }
  return s + "}\n";
}

// The rms of column c over the particle rows of a bunch file (its first
// row is the header).
inline double column_rms(const std::vector<std::vector<double>>& file, std::size_t c) {
  const double n = static_cast<double>(file.size() - 1);
  double mean = 0, sq = 0;
  for (std::size_t i = 1; i < file.size(); ++i) mean += file[i][c];
  mean /= n;
  for (std::size_t i = 1; i < file.size(); ++i) sq += (file[i][c] - mean) * (file[i][c] - mean);
  return std::sqrt(sq / n);
}

// The numbered bunch files `got` of a build are the serial build's `ref`:
// as many files, each with a header and n_part particle rows, every value
// within `relative` of its column's rms over the bunch.
inline void expect_same_bunch_files(const std::vector<std::vector<std::vector<double>>>& got,
                                    const std::vector<std::vector<std::vector<double>>>& ref, int n_part,
                                    double relative = 1e-6) {
  ASSERT_EQ(got.size(), ref.size());
  for (std::size_t k = 0; k < ref.size(); ++k) {
    ASSERT_EQ(ref[k].size(), static_cast<std::size_t>(n_part) + 1) << "file " << k + 1;
    ASSERT_EQ(got[k].size(), ref[k].size()) << "file " << k + 1;
    for (std::size_t c = 0; c < ref[k][1].size(); ++c) {
      const double rms = column_rms(ref[k], c);
      for (std::size_t i = 1; i < ref[k].size(); ++i) {
        ASSERT_EQ(got[k][i].size(), ref[k][i].size()) << "file " << k + 1 << " row " << i;
        EXPECT_NEAR(got[k][i][c], ref[k][i][c], relative * rms + 1e-300)
            << "file " << k + 1 << " row " << i << " column " << c + 1;
      }
    }
  }
}

}  // namespace e2e
