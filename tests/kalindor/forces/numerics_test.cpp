/*
 * Checks the numerical helpers of the force code on small inputs whose results are known in closed
 * form, from a plain sum or from another helper. Spline tables are built by splini before splval
 * reads them, and the transforms work on interleaved real and imaginary parts. Exact comparisons
 * are kept for results that need no rounding allowance; the rest use tight tolerances.
 */
#include "kalindor/forces/numerics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kalindor/forces/sort2.h"

namespace kalindor {
namespace {

TEST(Spline, EndsAndStraightLine) {
  const int n = 7;
  std::vector<double> y(n), y2(n), u(n);
  for (int i = 0; i < n; ++i) y[i] = std::sin(0.7 * i) + 0.1 * i * i;
  splini(y.data(), y2.data(), u.data(), n);
  double v = 0;
  splval(y.data(), y2.data(), n, 1, v);
  EXPECT_EQ(v, y[0]);
  splval(y.data(), y2.data(), n, n, v);
  EXPECT_EQ(v, y[n - 1]);
  // Nodes are numbered from 1, so 0.5 lies before the table and must give the first value, not an
  // extrapolation.
  splval(y.data(), y2.data(), n, 0.5, v);
  EXPECT_EQ(v, y[0]);
  EXPECT_EQ(y2[0], 0);
  EXPECT_EQ(y2[n - 1], 0);
  // A line: zero second derivatives, the line itself between the nodes.
  for (int i = 0; i < n; ++i) y[i] = 2 - 0.5 * i;
  splini(y.data(), y2.data(), u.data(), n);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(y2[i], 0, 1e-15);
  splval(y.data(), y2.data(), n, 3.25, v);
  EXPECT_NEAR(v, 2 - 0.5 * 2.25, 1e-15);
}

TEST(Cnvdir, SumsAndStride) {
  const double a[3] = {1, 2, 3};  // a(-1..1)
  const double b[2] = {10, 100};  // b(4..5)
  double c[8];
  // The output covers points 3 to 6. At point 3 only j = 4 contributes, since j = 5 would need
  // a(-2), outside the range of a.
  cnvdir(a, -1, 1, b, 4, 5, c, 3, 6, 1, 0.5);
  // c(i) = 0.5 sum_j a(i - j) b(j)
  EXPECT_EQ(c[0], 0.5 * (1 * 10));
  EXPECT_EQ(c[1], 0.5 * (2 * 10 + 1 * 100));
  EXPECT_EQ(c[2], 0.5 * (3 * 10 + 2 * 100));
  EXPECT_EQ(c[3], 0.5 * (3 * 100));
  cnvdir(a, -1, 1, b, 4, 5, c, 2, 3, 2, 1.0);  // points 4 and 6
  EXPECT_EQ(c[0], 2 * 10 + 1 * 100);
  EXPECT_EQ(c[1], 3 * 100);
  // Disjoint ranges give 0.
  cnvdir(a, -1, 1, b, 4, 5, c, 20, 27, 1, 1.0);
  // The last nonzero point is 1 + 5 = 6, so all eight outputs must be overwritten with 0,
  // including values left by the earlier calls.
  for (double v : c) EXPECT_EQ(v, 0);
}

TEST(Fft, ImpulseAndRoundTrips) {
  const int n = 16;
  std::vector<double> d(2 * n, 0.0);
  d[0] = 3;
  fftcpx(d.data(), n, 1);
  for (int k = 0; k < n; ++k) {
    EXPECT_DOUBLE_EQ(d[2 * k], 3);
    EXPECT_DOUBLE_EQ(d[2 * k + 1], 0);
  }
  // Against the plain sum.
  std::vector<double> x(2 * n);
  for (int j = 0; j < 2 * n; ++j) x[j] = std::cos(1.3 * j) + 0.2 * j;
  std::vector<double> y(x);
  fftcpx(y.data(), n, -1);
  for (int k = 0; k < n; ++k) {
    double re = 0, im = 0;
    for (int j = 0; j < n; ++j) {
      const double ph = -2 * 3.14159265358979323846 * j * k / n;
      re += x[2 * j] * std::cos(ph) - x[2 * j + 1] * std::sin(ph);
      im += x[2 * j] * std::sin(ph) + x[2 * j + 1] * std::cos(ph);
    }
    EXPECT_NEAR(y[2 * k], re, 1e-12);
    EXPECT_NEAR(y[2 * k + 1], im, 1e-12);
  }
  // fftrea there and back: the input times n/2.
  std::vector<double> r(n), r0(n);
  for (int j = 0; j < n; ++j) r0[j] = r[j] = std::sin(0.9 * j) - 0.3 * j;
  fftrea(r.data(), n, 1);
  fftrea(r.data(), n, -1);
  // Neither direction normalises, so a caller must multiply by 2/n; here the factor is 16 / 2 = 8.
  for (int j = 0; j < n; ++j) EXPECT_NEAR(r[j], r0[j] * n / 2, 1e-12);
  // fft2re gives the transforms of the two real arrays.
  std::vector<double> f1(2 * n), f2(2 * n), c1(2 * n, 0.0), c2(2 * n, 0.0);
  for (int j = 0; j < n; ++j) {
    c1[2 * j] = r0[j];
    c2[2 * j] = x[j];
  }
  // Only the first n entries of x serve as the second real array, matching c2.
  fft2re(r0.data(), x.data(), f1.data(), f2.data(), n);
  fftcpx(c1.data(), n, 1);
  fftcpx(c2.data(), n, 1);
  for (int j = 0; j < 2 * n; ++j) {
    EXPECT_NEAR(f1[j], c1[j], 1e-12);
    EXPECT_NEAR(f2[j], c2[j], 1e-12);
  }
}

TEST(Sort2, SortsKeysAndCarriesValues) {
  for (int n : {1, 5, 6, 7, 100, 1000}) {
    std::vector<double> k(n);
    std::vector<int> c(n);
    for (int i = 0; i < n; ++i) {
      // 101 is prime, so keys repeat only from i = 101 on; n = 1000 therefore tests duplicates.
      k[i] = std::fmod(37.0 * i, 101.0) - 50;
      c[i] = i;
    }
    const std::vector<double> k0(k);
    sort2(n, k.data(), c.data());
    for (int i = 0; i < n; ++i) {
      if (i) {
        EXPECT_LE(k[i - 1], k[i]);
      }
      // The carried value is the key's original index, so this holds for any order among equal
      // keys.
      EXPECT_EQ(k[i], k0[c[i]]);
    }
  }
}

}  // namespace
}  // namespace kalindor
