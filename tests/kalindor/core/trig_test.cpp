#include "kalindor/core/trig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "ulps.h"

namespace {

using kalindor::testing::ulps_apart;

// 10^7 angles: the direction and elevation angles of a beam line (small
// bend angles, the full circle), several turns, angles near the multiples
// of pi/2 where the reduction cancels, and the largest the kernel reduces.
TEST(Trig, SineAndCosineAreWithinOneUlpOfTheLibrary) {
  struct Range {
    double lo, hi;
    int n;
  };
  const Range ranges[] = {{-1e-6, 1e-6, 500000},     {-0.05, 0.05, 2000000},  {-0.8, 0.8, 2000000},
                          {-3.5, 3.5, 1500000},      {-100, 100, 1500000},    {-1e4, 1e4, 1000000},
                          {-524288, 524288, 500000}};
  std::mt19937_64 rng(20261219);
  std::int64_t worst = 0;
  double worst_at = 0;
  auto check = [&](double x) {
    const kalindor::trig::SinCos sc = kalindor::trig::sincos(x);
    const std::int64_t d = std::max(ulps_apart(sc.s, std::sin(x)), ulps_apart(sc.c, std::cos(x)));
    if (d > worst) {
      worst = d;
      worst_at = x;
    }
  };
  for (const Range& r : ranges) {
    std::uniform_real_distribution<double> u(r.lo, r.hi);
    for (int i = 0; i < r.n; ++i) check(u(rng));
  }
  // Next to k pi/2 the result is of the size of the distance from it.
  for (int k = -250000; k < 250000; ++k) {
    const double x = k * (M_PI / 2);
    check(std::nextafter(x, -1e9));
    check(std::nextafter(x, 1e9));
  }
  EXPECT_LE(worst, 1) << "at x = " << worst_at;
}

// Tangents of the edge angles of bends and of the slopes at thin maps, over
// the quadrants and next to the poles at odd multiples of pi/2, where the
// result is of the size of 1 over the distance.
TEST(Trig, TangentIsWithinOneUlpOfTheLibrary) {
  std::mt19937_64 rng(20261226);
  const auto own = [](double x) { return kalindor::trig::tan(x); };
  const auto library = [](double x) { return std::tan(x); };
  const kalindor::testing::Worst w = kalindor::testing::worst_over({{-1e-6, 1e-6, 300000},
                                                                    {-0.1, 0.1, 1000000},
                                                                    {-0.8, 0.8, 1500000},
                                                                    {-1.58, 1.58, 1000000},
                                                                    {-100, 100, 500000},
                                                                    {-524288, 524288, 300000}},
                                                                   own, library, rng);
  EXPECT_LE(w.ulps, 1) << "at x = " << w.x;
  std::int64_t near_poles = 0;
  for (int k = -100000; k < 100000; ++k) {
    const double x = (k + 0.5) * M_PI;
    for (double y : {std::nextafter(x, -1e9), x, std::nextafter(x, 1e9)})
      near_poles = std::max(near_poles, ulps_apart(own(y), library(y)));
  }
  EXPECT_LE(near_poles, 1);
  EXPECT_TRUE(std::signbit(kalindor::trig::tan(-0.0)));
  for (double x : {0.3, 1.2, 2.9, 40.1}) EXPECT_EQ(kalindor::trig::tan(-x), -kalindor::trig::tan(x)) << x;
  EXPECT_EQ(kalindor::trig::tan(1e6), std::tan(1e6));
  EXPECT_TRUE(std::isnan(kalindor::trig::tan(std::numeric_limits<double>::infinity())));
}

// Angles within the first quadrant skip the reduction: the sine and cosine
// are the kernel's bit for bit, signed zeros and the ends of the range too.
TEST(Trig, FirstQuadrantAnglesGiveTheKernelsBitsWithoutTheReduction) {
  using kalindor::trig::sincos;
  using kalindor::trig::sincos_kernel;
  std::mt19937_64 rng(20261231);
  std::uniform_real_distribution<double> angle(-0.78, 0.78), decade(std::log(1e-320), std::log(0.78));
  std::vector<double> xs = {0.0, -0.0, 0.78, -0.78, std::nextafter(0.78, 0.0), 5e-324, -5e-324};
  for (int i = 0; i < 1000000; ++i) xs.push_back(i % 2 ? angle(rng) : -std::exp(decade(rng)));
  int differ = 0;
  for (double x : xs) {
    const auto fast = sincos(x), plain = sincos_kernel(x);
    if (std::bit_cast<std::uint64_t>(fast.s) != std::bit_cast<std::uint64_t>(plain.s) ||
        std::bit_cast<std::uint64_t>(fast.c) != std::bit_cast<std::uint64_t>(plain.c))
      ++differ;
  }
  EXPECT_EQ(differ, 0);
}

TEST(Trig, KeepsSignsZerosAndTheLibraryBeyondItsRange) {
  using kalindor::trig::sincos;
  EXPECT_EQ(sincos(0.0).c, 1.0);
  EXPECT_TRUE(std::signbit(sincos(-0.0).s));
  EXPECT_EQ(sincos(1e-300).s, 1e-300);
  // Symmetries hold exactly: sin is odd, cos even.
  for (double x : {0.3, 1.7, 2.9, 40.1, 1234.5}) {
    EXPECT_EQ(sincos(-x).s, -sincos(x).s) << x;
    EXPECT_EQ(sincos(-x).c, sincos(x).c) << x;
  }
  for (double x : {1e6, -3e9, 1e300}) {
    EXPECT_EQ(sincos(x).s, std::sin(x)) << x;
    EXPECT_EQ(sincos(x).c, std::cos(x)) << x;
  }
  EXPECT_TRUE(std::isnan(sincos(std::numeric_limits<double>::infinity()).s));
  EXPECT_TRUE(std::isnan(sincos(std::numeric_limits<double>::quiet_NaN()).c));
}

}  // namespace
