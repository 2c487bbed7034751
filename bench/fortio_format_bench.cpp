// Timed driver: table rows through the Fortran-format engine and the
// free-form number reader, the two I/O paths that see millions of values.
#include <chrono>
#include <cstdio>
#include <string>

#include "fortio/format.h"
#include "fortio/number.h"

// Four clock readings bracket three loops run once each, with no warm-up or repeats, and the
// printed character count and sum keep their results in use.
int main() {
  using clock = std::chrono::steady_clock;
  const int rows = 200000;
  size_t chars = 0;
  auto t0 = clock::now();
  for (int i = 0; i < rows; ++i) {
    double x = i * 1.234567e-3;
    // The two integers add to the row's cost but not to the divisor in ns, which counts eight
    // values per row.
    chars += fortio::format("(1P,8E12.4,2I4)", x, -x, 2 * x, 3 * x, 4 * x, 5 * x, 6 * x, 7 * x, i % 1000, 3)
                 .size();
  }
  auto t1 = clock::now();
  for (int i = 0; i < rows; ++i) {
    double x = i * 1.234567e-3;
    chars += fortio::format("(8G14.6)", x, -x, 2 * x, 3 * x, 4 * x, 5 * x, 6 * x, 7 * x).size();
  }
  auto t2 = clock::now();
  double v = 0, sum = 0;
  // Runs 8 * 200000 = 1.6 million times, one value per pass, to match the divisor in ns.
  for (int i = 0; i < 8 * rows; ++i) {
    fortio::parse_real("1.2345678901234567E-003", v);
    sum += v;
  }
  auto t3 = clock::now();
  auto ns = [&](clock::time_point a, clock::time_point b) {
    return std::chrono::duration<double, std::nano>(b - a).count() / (8.0 * rows);
  };
  std::printf("E rows: %.0f ns/value   G rows: %.0f ns/value   parse_real: %.0f ns/value  (%zu chars, %g)\n",
              ns(t0, t1), ns(t1, t2), ns(t2, t3), chars, sum);
}
