// Distances of doubles in units in the last place, and the largest over
// ranges of arguments, for the tests of the tracker's own elementary
// functions against the C library.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace kalindor::testing {

// Distance of a and b in units in the last place (the doubles mapped onto
// one ordered integer line); two no numbers are 0 apart.
inline std::int64_t ulps_apart(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return 0;
  auto ordered = [](double v) {
    const auto i = std::bit_cast<std::int64_t>(v);
    return i < 0 ? std::numeric_limits<std::int64_t>::min() - i : i;
  };
  const std::int64_t d = ordered(a) - ordered(b);
  return d < 0 ? -d : d;
}

// An interval of arguments, drawn uniformly or (for values over many
// decades) uniformly in their logarithm.
struct Range {
  double lo, hi;
  int n;
  bool decades = false;
};

struct Worst {
  std::int64_t ulps = 0;
  double x = 0, y = 0;
};

// The largest distance of f from the library's g over the ranges, and
// where it is.
inline Worst worst_over(const std::vector<Range>& ranges, const std::function<double(double)>& f,
                 const std::function<double(double)>& g, std::mt19937_64& rng) {
  Worst w;
  for (const Range& r : ranges) {
    std::uniform_real_distribution<double> u(r.decades ? std::log(r.lo) : r.lo, r.decades ? std::log(r.hi) : r.hi);
    for (int i = 0; i < r.n; ++i) {
      const double x = r.decades ? std::exp(u(rng)) : u(rng);
      const std::int64_t d = ulps_apart(f(x), g(x));
      if (d > w.ulps) w = {d, x, 0};
    }
  }
  return w;
}

}  // namespace kalindor::testing
