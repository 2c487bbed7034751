#include "kalindor/core/explog.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "ulps.h"

namespace {

namespace explog = kalindor::explog;

using kalindor::testing::ulps_apart;
using kalindor::testing::Worst;
using kalindor::testing::worst_over;

// 10^7 arguments of each: the Gaussian weights exp(-u^2/2) of the line
// densities, the arguments near 0 where exp(x) is 1 + x, the whole range of
// normal results and the edges where they overflow or go subnormal.
TEST(ExpLog, ExponentialIsWithinOneUlpOfTheLibrary) {
  std::mt19937_64 rng(20261220);
  const Worst w = worst_over({{-1e-8, 1e-8, 500000},
                              {-1, 1, 2500000},
                              {-50, 0, 3000000},
                              {-746, 710, 3000000},
                              {700, 709.78, 500000},
                              {-746, -700, 500000}},
                             [](double x) { return explog::exp(x); }, [](double x) { return std::exp(x); }, rng);
  EXPECT_LE(w.ulps, 1) << "at x = " << w.x;
}

// The logarithms of the retarded-field kernel (of distances of some
// micrometres to metres), near 1 where log(1 + f) is f, and over the whole
// range of doubles including the subnormal ones.
TEST(ExpLog, LogarithmIsWithinOneUlpOfTheLibrary) {
  std::mt19937_64 rng(20261221);
  const Worst w = worst_over({{1 - 1e-6, 1 + 1e-6, 500000},
                              {0.9, 1.1, 2500000},
                              {0.5, 2, 2000000},
                              {1e-12, 1e6, 2500000, true},
                              {1e-300, 1e300, 2000000, true},
                              {5e-324, 2.2e-308, 500000, true}},
                             [](double x) { return explog::log(x); }, [](double x) { return std::log(x); }, rng);
  EXPECT_LE(w.ulps, 1) << "at x = " << w.x;
}

// Powers: the cube roots of the step-size limits (exponent 0.33333333), the
// integer powers of the multipole strengths and the mesh growth factors,
// general exponents, and results across the whole range (|y log x| up to
// 700), where an error of log x would grow with y.
TEST(ExpLog, PowerIsWithinOneUlpOfTheLibrary) {
  std::mt19937_64 rng(20261222);
  Worst w;
  auto check = [&](double x, double y) {
    const std::int64_t d = ulps_apart(explog::pow(x, y), std::pow(x, y));
    if (d > w.ulps) w = {d, x, y};
  };
  std::uniform_real_distribution<double> decade(std::log(1e-15), std::log(1e6));
  for (int i = 0; i < 1000000; ++i) check(std::exp(decade(rng)), 0.33333333);
  std::uniform_real_distribution<double> growth(1, 2);
  for (int i = 0; i < 1000000; ++i) check(growth(rng), static_cast<double>(static_cast<int>(rng() % 300) - 20));
  for (int n = -30; n <= 30; ++n) check(0.1, n);
  std::uniform_real_distribution<double> wide(std::log(1e-3), std::log(1e3)), expo(-4, 4);
  for (int i = 0; i < 1000000; ++i) check(std::exp(wide(rng)), expo(rng));
  std::uniform_real_distribution<double> huge(std::log(1e-300), std::log(1e300)), target(-700, 700);
  for (int i = 0; i < 500000; ++i) {
    const double x = std::exp(huge(rng));
    check(x, target(rng) / std::log(x));
  }
  EXPECT_LE(w.ulps, 1) << "at x = " << w.x << ", y = " << w.y;
}

// Cube roots of the step lengths' cubes (of some micrometres to metres) and
// of the whole range of doubles, against the rounded root of the extended
// precision library (the double one lies up to 3 ulp off).
TEST(ExpLog, CubeRootIsWithinOneUlpOfTheExactRoot) {
  std::mt19937_64 rng(20261223);
  const Worst w = worst_over({{-1e-2, 1e-2, 1000000},
                              {1e-18, 1e3, 1500000, true},
                              {1e-300, 1e300, 1000000, true},
                              {5e-324, 2.2e-308, 300000, true}},
                             [](double x) { return explog::cbrt(x); },
                             [](double x) { return static_cast<double>(cbrtl(static_cast<long double>(x))); }, rng);
  EXPECT_LE(w.ulps, 1) << "at x = " << w.x;
  // Exact cubes have their exact roots, with the sign of x.
  const std::pair<double, double> cubes[] = {{0.0, 0.0}, {-0.0, -0.0}, {1.0, 1.0},   {-8.0, -2.0},
                                             {27.0, 3.0}, {0.125, 0.5}, {1000.0, 10.0}, {-3.375, -1.5}};
  for (const auto& [x, root] : cubes) {
    EXPECT_EQ(explog::cbrt(x), root) << x;
    EXPECT_EQ(std::signbit(explog::cbrt(x)), std::signbit(x)) << x;
  }
  EXPECT_EQ(explog::cbrt(-std::numeric_limits<double>::infinity()), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(explog::cbrt(std::numeric_limits<double>::quiet_NaN())));
}

// exp(x) - 1 of the kernels' Gaussian tails (x = -u^2/2 from 0 to -18), near
// 0 where it is x and must keep its relative accuracy, and over the whole
// range.
TEST(ExpLog, ExponentialLessOneIsWithinOneUlpOfTheLibrary) {
  std::mt19937_64 rng(20261228);
  const Worst w = worst_over({{-1e-8, 1e-8, 300000},
                              {-0.03, 0.03, 1500000},
                              {-1, 1, 1500000},
                              {-18, 0, 1000000},
                              {-750, 712, 500000}},
                             [](double x) { return explog::expm1(x); }, [](double x) { return std::expm1(x); }, rng);
  EXPECT_LE(w.ulps, 1) << "at x = " << w.x;
  EXPECT_TRUE(std::signbit(explog::expm1(-0.0)));
  EXPECT_EQ(explog::expm1(1e-300), 1e-300);
  EXPECT_EQ(explog::expm1(-1000.0), -1.0);
  EXPECT_EQ(explog::expm1(1000.0), std::numeric_limits<double>::infinity());
}

// Lengths of vectors in the plane: of unit size in every direction, with
// one coordinate far below the other, and over the whole range where the
// squares would overflow or underflow.
TEST(ExpLog, HypotenuseIsWithinOneUlpOfTheLibrary) {
  std::mt19937_64 rng(20261229);
  std::uniform_real_distribution<double> unit(-1, 1), decade(std::log(1e-320), std::log(1e307));
  Worst w;
  auto check = [&](double x, double y) {
    const std::int64_t d = ulps_apart(explog::hypot(x, y), std::hypot(x, y));
    if (d > w.ulps) w = {d, x, y};
  };
  for (int i = 0; i < 2000000; ++i) check(unit(rng), unit(rng));
  for (int i = 0; i < 300000; ++i) check(unit(rng), 1e-9 * unit(rng));
  for (int i = 0; i < 1000000; ++i)
    check(std::copysign(std::exp(decade(rng)), unit(rng)), std::copysign(std::exp(decade(rng)), unit(rng)));
  EXPECT_LE(w.ulps, 1) << "at x = " << w.x << ", y = " << w.y;
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(explog::hypot(3.0, -4.0), 5.0);
  EXPECT_EQ(explog::hypot(0.0, -2.5), 2.5);
  EXPECT_EQ(explog::hypot(1e308, 1e308), std::hypot(1e308, 1e308));
  EXPECT_EQ(explog::hypot(inf, std::numeric_limits<double>::quiet_NaN()), inf);
  EXPECT_TRUE(std::isnan(explog::hypot(1.0, std::numeric_limits<double>::quiet_NaN())));
}

// Exponents of 2^60 and more, which the kernel takes too (the library's
// values differ between platforms there): within 1 ulp where x lies within
// some ulps of 1 and the result is finite; overflow and underflow elsewhere,
// an even power of a negative number positive.
TEST(ExpLog, PowerWithHugeExponentsIsWithinOneUlpOfTheLibrary) {
  std::mt19937_64 rng(20261227);
  std::uniform_real_distribution<double> mant(0x1p52, 0x1p53);
  Worst w;
  for (int i = 0; i < 200000; ++i) {
    const int k = static_cast<int>(rng() % 41) - 20;
    const double x = std::bit_cast<double>(std::bit_cast<std::uint64_t>(1.0) + k) * (i % 4 == 0 ? -1 : 1);
    const double y = std::ldexp(std::floor(mant(rng)), 8 + static_cast<int>(rng() % 14)) * (i % 2 ? -1 : 1);
    const std::int64_t d = ulps_apart(explog::pow(x, y), std::pow(x, y));
    if (d > w.ulps) w = {d, x, y};
  }
  EXPECT_LE(w.ulps, 1) << "at x = " << w.x << ", y = " << w.y;
  const double inf = std::numeric_limits<double>::infinity();
  const double cases[][2] = {{1.5, 0x1p61}, {1.5, -0x1p61}, {-0.5, 0x1p61}, {-3.0, 1e300}, {1e-310, 0x1p62}, {0.999, -1e200}};
  for (const auto& c : cases) EXPECT_EQ(explog::pow(c[0], c[1]), std::pow(c[0], c[1])) << c[0] << " " << c[1];
  EXPECT_EQ(explog::pow(-3.0, 1e300), inf);
}

TEST(ExpLog, SpecialValuesAreTheLibrarys) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(explog::exp(0.0), 1.0);
  EXPECT_EQ(explog::exp(-0.0), 1.0);
  EXPECT_EQ(explog::exp(1000.0), inf);
  EXPECT_EQ(explog::exp(-1000.0), 0.0);
  EXPECT_EQ(explog::exp(inf), inf);
  EXPECT_EQ(explog::exp(-inf), 0.0);
  EXPECT_TRUE(std::isnan(explog::exp(nan)));
  // The smallest subnormal result, and the largest finite one.
  EXPECT_EQ(explog::exp(-745.13), std::numeric_limits<double>::denorm_min());
  EXPECT_LE(ulps_apart(explog::exp(709.78), std::exp(709.78)), 1);

  EXPECT_EQ(explog::log(1.0), 0.0);
  EXPECT_FALSE(std::signbit(explog::log(1.0)));
  EXPECT_EQ(explog::log(0.0), -inf);
  EXPECT_EQ(explog::log(-0.0), -inf);
  EXPECT_TRUE(std::isnan(explog::log(-1.0)));
  EXPECT_TRUE(std::isnan(explog::log(nan)));
  EXPECT_EQ(explog::log(inf), inf);
  for (double x : {std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max()})
    EXPECT_LE(ulps_apart(explog::log(x), std::log(x)), 1) << x;

  EXPECT_EQ(explog::pow(3.7, 0.0), 1.0);
  EXPECT_EQ(explog::pow(nan, 0.0), 1.0);
  EXPECT_EQ(explog::pow(1.0, nan), 1.0);
  EXPECT_EQ(explog::pow(0.0, 2.0), 0.0);
  EXPECT_EQ(explog::pow(0.0, -1.0), inf);
  EXPECT_EQ(explog::pow(2.0, 10.0), 1024.0);
  EXPECT_EQ(explog::pow(2.0, -3.0), 0.125);
  EXPECT_EQ(explog::pow(10.0, 3.0), 1000.0);
  EXPECT_EQ(explog::pow(-2.0, 3.0), -8.0);
  EXPECT_EQ(explog::pow(-2.0, 2.0), 4.0);
  EXPECT_TRUE(std::isnan(explog::pow(-2.0, 0.5)));
  EXPECT_EQ(explog::pow(10.0, 400.0), inf);
  EXPECT_EQ(explog::pow(10.0, -400.0), 0.0);
  EXPECT_LE(ulps_apart(explog::pow(1e-310, 0.5), std::pow(1e-310, 0.5)), 1);
  EXPECT_EQ(explog::pow(2.0, -1074.0), std::numeric_limits<double>::denorm_min());
}

}  // namespace
