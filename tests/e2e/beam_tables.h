// Input tables of the whole-program runs: an on-axis cavity field and the
// quantiles of a Gaussian bunch.
#pragma once

#include <cmath>
#include <sstream>
#include <string>

#include "particle_records.h"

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
