// Distances of doubles in units in the last place, for the tests of the
// tracker's own elementary functions against the C library.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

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

}  // namespace kalindor::testing
