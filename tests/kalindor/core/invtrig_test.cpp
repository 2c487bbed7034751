#include "kalindor/core/invtrig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "ulps.h"

namespace {

using kalindor::testing::ulps_apart;
using kalindor::testing::Worst;
using kalindor::testing::worst_over;

// The slopes and directions of a beam line: small slopes, the range where
// atan is reduced through the table, the large slopes beyond 1 and 16.
TEST(InvTrig, ArcTangentIsWithinOneUlpOfTheLibrary) {
  std::mt19937_64 rng(20261224);
  const Worst w = worst_over({{-1e-6, 1e-6, 500000},
                              {-0.07, 0.07, 1000000},
                              {-1.1, 1.1, 2000000},
                              {-17, 17, 1000000},
                              {-1e8, 1e8, 500000}},
                             [](double x) { return kalindor::trig::atan(x); }, [](double x) { return std::atan(x); },
                             rng);
  EXPECT_LE(w.ulps, 1) << "at x = " << w.x;
}

// Angles of direction vectors in every quadrant, near the axes and the
// diagonals, and of coordinates over many decades (the ratio's rest and the
// scaling of very large and very small ones).
TEST(InvTrig, TwoArgumentArcTangentIsWithinOneUlpOfTheLibrary) {
  std::mt19937_64 rng(20261225);
  std::uniform_real_distribution<double> unit(-1, 1), decade(std::log(1e-300), std::log(1e300)),
      small(-1e-4, 1e-4);
  std::int64_t worst = 0;
  double worst_y = 0, worst_x = 0;
  auto check = [&](double y, double x) {
    const std::int64_t d = ulps_apart(kalindor::trig::atan2(y, x), std::atan2(y, x));
    if (d > worst) {
      worst = d;
      worst_y = y;
      worst_x = x;
    }
  };
  for (int i = 0; i < 2000000; ++i) check(unit(rng), unit(rng));
  for (int i = 0; i < 500000; ++i) {
    const double a = unit(rng);
    check(small(rng), a);  // near the x axis
    check(a, small(rng));  // near the y axis
    check(a, a * (1 + small(rng)));  // near a diagonal
    check(-a, a * (1 + small(rng)));
  }
  for (int i = 0; i < 1000000; ++i)
    check(std::copysign(std::exp(decade(rng)), unit(rng)), std::copysign(std::exp(decade(rng)), unit(rng)));
  EXPECT_LE(worst, 1) << "at y = " << worst_y << ", x = " << worst_x;
}

// Arc sines of the elevation of momenta: small ones, the whole range and
// next to 1, where 1 - x^2 cancels.
TEST(InvTrig, ArcSineIsWithinOneUlpOfTheLibrary) {
  std::mt19937_64 rng(20261227);
  const Worst w = worst_over({{-1e-7, 1e-7, 300000},
                              {-0.1, 0.1, 1500000},
                              {-1, 1, 2000000},
                              {0.99, 1, 500000},
                              {-1, -0.999999, 300000}},
                             [](double x) { return kalindor::trig::asin(x); }, [](double x) { return std::asin(x); },
                             rng);
  EXPECT_LE(w.ulps, 1) << "at x = " << w.x;
  EXPECT_TRUE(std::signbit(kalindor::trig::asin(-0.0)));
  for (double x : {1.0, -1.0, std::nextafter(1.0, 0.0)}) EXPECT_EQ(kalindor::trig::asin(x), std::asin(x)) << x;
  EXPECT_TRUE(std::isnan(kalindor::trig::asin(1.5)));
}

// Slopes beyond 2^996, where splitting the product 1/x x for the ratio's
// rest overflowed into no number, give pi/2 as the library does; atan2 of
// coordinates far apart in size (up to a ratio below the subnormals), which
// the kernel takes after an exact scaling, stays within 1 ulp of the
// library's angle in all four quadrants.
TEST(InvTrig, HugeSlopesAndCoordinatesFarApartInSize) {
  using kalindor::trig::atan;
  using kalindor::trig::atan2;
  for (double x : {0x1p61, 0x1p996, 0x1.8p997, 0x1.8f9cf99c976d3p+998, 0x1p1000, 1.7e308}) {
    EXPECT_EQ(atan(x), std::atan(x)) << x;
    EXPECT_EQ(atan(-x), std::atan(-x)) << x;
  }
  std::mt19937_64 rng(20261228);
  std::uniform_real_distribution<double> decade(std::log(1e-300), std::log(1e300)),
      ratio(std::log(1e-320), std::log(1e-100));
  std::int64_t worst = 0;
  for (int i = 0; i < 200000; ++i) {
    const double a = std::exp(decade(rng)) * (i % 2 ? -1 : 1);
    const double b = a * std::exp(ratio(rng)) * (i % 4 < 2 ? -1 : 1);
    worst = std::max({worst, ulps_apart(atan2(a, b), std::atan2(a, b)), ulps_apart(atan2(b, a), std::atan2(b, a))});
  }
  EXPECT_LE(worst, 1);
}

TEST(InvTrig, KeepsSignsZerosAndTheLibrarysExactValues) {
  using kalindor::trig::atan;
  using kalindor::trig::atan2;
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(std::signbit(atan(-0.0)));
  EXPECT_EQ(atan(1e-300), 1e-300);
  EXPECT_EQ(atan(inf), std::atan(inf));
  EXPECT_EQ(atan(-inf), std::atan(-inf));
  EXPECT_TRUE(std::isnan(atan(std::numeric_limits<double>::quiet_NaN())));
  // atan is odd, and atan2 of mirrored points is mirrored, exactly.
  for (double x : {0.01, 0.3, 1.0, 2.9, 40.1, 1e6}) {
    EXPECT_EQ(atan(-x), -atan(x)) << x;
    EXPECT_EQ(atan2(-x, 0.7), -atan2(x, 0.7)) << x;
    EXPECT_EQ(atan2(-x, -0.7), -atan2(x, -0.7)) << x;
  }
  // The axes and the diagonals.
  for (double y : {0.0, -0.0, 1.0, -1.0})
    for (double x : {0.0, -0.0, 1.0, -1.0, 1e-320, -1e300}) EXPECT_EQ(atan2(y, x), std::atan2(y, x)) << y << " " << x;
  EXPECT_EQ(atan2(1.0, 1.0), std::atan2(1.0, 1.0));
  EXPECT_EQ(atan2(-2.0, -2.0), std::atan2(-2.0, -2.0));
  EXPECT_EQ(atan2(inf, -inf), std::atan2(inf, -inf));
  EXPECT_TRUE(std::isnan(atan2(std::numeric_limits<double>::quiet_NaN(), 1.0)));
}

}  // namespace
