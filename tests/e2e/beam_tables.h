// Input tables of the whole-program runs: an on-axis cavity field and the
// quantiles of a Gaussian bunch.
#pragma once

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "particle_records.h"
#include "run_program.h"

namespace e2e {

// E0 = cos(k z) on `intervals` intervals over `cells` half wavelengths of a
// standing wave at `ghz`: a table file of the cavity reader.
inline std::string cosine_table(double ghz, int cells, int intervals) {
  constexpr double pi = 3.14159265358979;
  const double k = 2 * pi * ghz / c_light, length = cells * pi / k;
  std::ostringstream out;
  out.precision(15);
  for (int n = 0; n <= intervals; ++n) {
    const double z = length * n / intervals;
    out << z << "  " << std::cos(k * z) << "\n";
  }
  return out.str();
}

// Eleven electrons of 2 MeV/c parallel to the axis: the reference on it and
// five pairs placed symmetrically about it, so the bunch centre is on the axis.
inline void write_drift_bunch(const std::filesystem::path& p) {
  std::string s = "0 0 0 0 0 2.0e6 0 -1e-4 1 5\n";
  const double x[5] = {0.3e-3, 0.8e-3, 1.1e-3, 1.7e-3, 2.2e-3};
  for (int k = 0; k < 5; ++k)
    for (double sign : {1.0, -1.0}) {
      char line[160];
      std::snprintf(line, sizeof line, "%.6e %.6e 0 0 0 0 0 -1e-4 1 5\n", sign * x[k], -sign * x[4 - k]);
      s += line;
    }
  write_file(p, s);
}

// The p-quantile of the unit normal distribution, by bisection.
inline double normal_quantile(double p) {
  double lo = -10, hi = 10;
  for (int it = 0; it < 64; ++it) {
    const double mid = (lo + hi) / 2;
    if (0.5 * std::erfc(-mid / std::sqrt(2.0)) < p) lo = mid; else hi = mid;
  }
  return (lo + hi) / 2;
}

}  // namespace e2e
