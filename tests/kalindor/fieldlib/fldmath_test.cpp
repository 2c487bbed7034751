/*
 * Checks numerical routines (root finding, minimisation, series, special functions, interpolation,
 * quadrature) against closed forms or independently summed values. Small integrands and test
 * functions hand back their results through reference or array arguments, and the tests pass them
 * to the routines as callbacks. Bad input is run through library_stop and warnings through
 * printed, and the returned text is searched for the expected message line. Some routines keep
 * state between calls: trapzd refines the sums left in its output array, acccpu remembers its
 * answer in fldacc, and quad_calls counts integrand evaluations until a test resets it.
 */
#include "kalindor/fieldlib/fldmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "fld_fixture.h"
#include "kalindor/fieldlib/fldbunch.h"

namespace kalindor::testing {
namespace {

// ------------------------------------------------------------------ rtnewb
struct RootCase {
  const char* name;
  FdFun fd;
  double x1, x2, tol;
  // 0 is a root found and 1 a search that ran out of iterations. 2 and 3 both mean no sign change
  // between the ends: 2 when the value at x2 is the larger, as with 1 and 5 for rising_square from
  // 0 to 2, and 3 when it is smaller or equal.
  int code;
  double root;  // expected root (codes 0 and 1), or the untouched value (2, 3)
  // Absolute tolerance on the root. The case past 100 iterations needs 1e256, since its root is
  // about 7.9e269 and a double carries some 16 digits.
  double within;
};

// The case by its name in test listings.
void PrintTo(const RootCase& c, std::ostream* os) { *os << c.name; }

void line_from_1(double x, double& f, double& df) { f = x - 1, df = 1; }
void even_square(double x, double& f, double& df) { f = x * x, df = 2 * x; }
void rising_square(double x, double& f, double& df) { f = x * x + 1, df = 2 * x; }
void cos_minus_x(double x, double& f, double& df) { f = std::cos(x) - x, df = -std::sin(x) - 1; }
// A derivative far too flat: every Newton step would leave the bracket, so
// each iteration bisects, and [-1, 1e300] needs about a thousand of them.
void flat_slope(double x, double& f, double& df) { f = x, df = 1e-300; }

class Rtnewb : public ::testing::TestWithParam<RootCase> {};

TEST_P(Rtnewb, CodeAndRoot) {
  const RootCase& c = GetParam();
  reset_state();
  double root = -99;
  // Neither start value is an expected result, so an output that rtnewb fails to set shows up in
  // the checks below.
  int code = -1;
  rtnewb(c.x1, c.x2, c.tol, c.fd, root, code);
  EXPECT_EQ(code, c.code);
  // Without a sign change there is no root to report, and the caller's variable must keep its
  // value.
  if (c.code == 2 || c.code == 3)
    EXPECT_EQ(root, -99);
  else
    EXPECT_NEAR(root, c.root, c.within);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Rtnewb,
    ::testing::Values(RootCase{"f_x1_zero", line_from_1, 1, 3, 1e-12, 0, 1, 0},
                      RootCase{"f_x2_zero", line_from_1, -2, 1, 1e-12, 0, 1, 0},
                      RootCase{"equal_ends_same_sign", even_square, -1, 1, 1e-12, 3, 0, 0},
                      RootCase{"larger_far_end", rising_square, 0, 2, 1e-12, 2, 0, 0},
                      RootCase{"smaller_far_end", rising_square, 2, 0, 1e-12, 3, 0, 0},
                      RootCase{"transcendental", cos_minus_x, 0, 1, 1e-13, 0, 0.7390851332151607, 1e-12},
                      RootCase{"past_100_iterations", flat_slope, -1, 1e300, 0, 1, 1e300 / std::pow(2.0, 100), 1e256}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ fmindb
void parabola(double x, double& f, double& df) { f = (x - 0.3) * (x - 0.3) + 2, df = 2 * (x - 0.3); }
// Its minimum is at -1, so on [0, 1] it only rises, from 1 with slope 2.
void parabola_left(double x, double& f, double& df) { f = (x + 1) * (x + 1), df = 2 * (x + 1); }
double tol_1e9(double) { return 1e-9; }

TEST(Fmindb, MinimumInsideAndAtAnEnd) {
  double xmin = 0, fmin = 0;
  fmindb(0, 0.9, 1, xmin, fmin, parabola, tol_1e9);
  EXPECT_NEAR(xmin, 0.3, 4e-9);
  // The value is far more accurate than the place: an error of 4e-9 in xmin changes the parabola
  // by only 1.6e-17.
  EXPECT_NEAR(fmin, 2, 1e-15);
  // The interval may be given from its upper end.
  fmindb(1, 0.05, 0, xmin, fmin, parabola, tol_1e9);
  EXPECT_NEAR(xmin, 0.3, 4e-9);
  // The minimum of the function lies left of the interval: its left end.
  fmindb(0, 0.7, 1, xmin, fmin, parabola_left, tol_1e9);
  // The search may come close to the end but must not step past it.
  EXPECT_GE(xmin, 0);
  EXPECT_NEAR(xmin, 0, 4e-9);
  // With slope 2 at the end, an xmin off by 4e-9 raises the value by 8e-9, hence the wider
  // tolerance.
  EXPECT_NEAR(fmin, 1, 1e-8);
}

// ------------------------------------------------------------------ chebev
TEST(Chebev, SeriesAndOutOfRange) {
  // 1 + 2 T1(y) + 3 T2(y) on [2, 6]: c(1) is twice the constant.
  const double c[3] = {2, 2, 3};
  auto series = [](double x) {
    // Maps [2, 6] onto [-1, 1]: x = 2 gives -1, 4 gives 0 and 6 gives 1.
    const double y = (2 * x - 8) / 4;
    return 1 + 2 * y + 3 * (2 * y * y - 1);
  };
  for (double x : {2.0, 3.3, 4.0, 6.0}) EXPECT_NEAR(chebev(2, 6, c, 3, x), series(x), 1e-14);
  // Outside the range it pauses and still evaluates.
  double v = 0;
  const std::string out = printed([&] { v = chebev(2, 6, c, 3, 7); });
  EXPECT_TRUE(has_line(out, "x not in range in chebev")) << out;
  // x = 7 maps to y = 1.5, where the series is 1 + 3 + 3 * 3.5 = 14.5.
  EXPECT_NEAR(v, series(7), 1e-13);
}

// ------------------------------------------------- incomplete gamma and erf
TEST(Gammp, ErrorFunctionAndLimits) {
  // P(0.5, x^2) = erf(x), on both sides of the switch at x^2 = a + 1.
  for (double x : {0.05, 0.3, 0.8, 1.2, 1.3, 2.0, 3.5}) {
    // With a = 0.5 the switch is at 1.5: x = 1.2 squares to 1.44, just below it, and 1.3 to 1.69,
    // just above.
    EXPECT_NEAR(gammp(0.5f, static_cast<float>(x * x)), std::erf(x), 1e-6) << x;
    EXPECT_NEAR(ferf(static_cast<float>(x)), std::erf(x), 1e-6) << x;
    EXPECT_EQ(ferf(static_cast<float>(-x)), -ferf(static_cast<float>(x)));
  }
  EXPECT_EQ(gammp(0.5f, 0.0f), 0.0f);
  EXPECT_EQ(ferf(0.0f), 0.0f);
  // P(1, x) = 1 - exp(-x) and P(3, x) against its closed form.
  for (float x : {0.5f, 2.0f, 7.0f}) {
    EXPECT_NEAR(gammp(1.0f, x), 1 - std::exp(-x), 1e-6);
    EXPECT_NEAR(gammp(3.0f, x), 1 - std::exp(-x) * (1 + x + x * x / 2), 1e-6);
  }
}

TEST(Gammp, BadArgumentsStop) {
  EXPECT_TRUE(has_line(library_stop([] { gammp(0.5f, -1.0f); }), "error in fld_math/gammp"));
  EXPECT_TRUE(has_line(library_stop([] { gammp(0.0f, 1.0f); }), "error in fld_math/gammp"));
  float g = 0, gln = 0;
  EXPECT_TRUE(has_line(library_stop([&] { gammp2(g, 0.5f, -1.0f, gln); }), "error in fld_math/gammp2"));
}

TEST(Gammp, NonConvergenceWarnsAndGoesOn) {
  // a = 1000 at x = 999: the terms of the series fall by less than 10 % in
  // 100 steps.
  float g = -1, gln = 0;
  const std::string out = printed([&] { gammp2(g, 1000.0f, 999.0f, gln); });
  EXPECT_TRUE(has_line(out, "error in fld_math/gammp2: a too large, itmax too small")) << out;
  EXPECT_TRUE(std::isfinite(g));
  // g started at -1, so a value of zero or more shows that a result was stored after the warning.
  EXPECT_GE(g, 0);
}

TEST(Gamlog, FactorialsAndHalf) {
  double lnfact = 0;  // ln((n - 1)!)
  for (int n = 1; n <= 25; ++n) {
    if (n > 1) lnfact += std::log(n - 1.0);
    const double g = gamlog(static_cast<float>(n));
    // Relative above 1 and absolute below, because the logarithm is 0 for n = 1 and 2 and a purely
    // relative bound would allow no error there.
    EXPECT_NEAR(g, lnfact, 1e-6 * std::max(1.0, lnfact)) << n;
  }
  EXPECT_NEAR(gamlog(0.5f), 0.5 * std::log(3.141592653589793), 1e-6);
}

// --------------------------------------------------------- Bessel functions
double i_series(int order, double x) {
  double term = order == 0 ? 1 : x / 2, sum = 0;
  for (int k = 0; k < 200; ++k) {
    sum += term;
    // Ratio of successive terms of the sum over k of (x/2)^(2k + order) / (k! (k + order)!), which
    // avoids forming large powers and factorials.
    term *= (x / 2) * (x / 2) / ((k + 1.0) * (k + 1.0 + order));
  }
  return sum;
}

TEST(Bessel, AgainstPowerSeries) {
  for (double x : {0.5, 3.75, 10.0}) {
    const double i0 = i_series(0, x), i1 = i_series(1, x);
    // The scaled variants carry this factor, which cancels the growth e^x / sqrt(2 pi x) of both
    // functions at large x.
    const double scale = std::sqrt(2 * 3.141592653589793 * x) * std::exp(-x);
    const float xf = static_cast<float>(x);
    EXPECT_NEAR(bsi0(xf) / i0, 1, 1e-6) << x;
    EXPECT_NEAR(bsi1(xf) / i1, 1, 1e-6) << x;
    EXPECT_NEAR(bsi0sc(xf) / (i0 * scale), 1, 1e-6) << x;
    EXPECT_NEAR(bsi1sc(xf) / (i1 * scale), 1, 1e-6) << x;
    // I0 is even, I1 odd.
    EXPECT_EQ(bsi0(-xf), bsi0(xf));
    EXPECT_EQ(bsi1(-xf), -bsi1(xf));
    EXPECT_EQ(bsi1sc(-xf), -bsi1sc(xf));
  }
}

// ------------------------------------------------------------------ acccpu
TEST(Acccpu, MachineAccuracyFoundOnce) {
  double eps = 0;
  acccpu(eps);
  EXPECT_EQ(eps, 2.220446049250313e-16);
  EXPECT_TRUE(fldacc.known);
  // A second call answers from memory.
  fldacc.eps = 0.125;
  acccpu(eps);
  // 0.125 was planted and is no measured accuracy, so getting it back shows that nothing was
  // computed again.
  EXPECT_EQ(eps, 0.125);
}

// ------------------------------------------------- interpolation, quadrature
TEST(Polint, ExactOnPolynomialsOfItsDegree) {
  // Two functions at once on 4 nodes: a cubic and a line.
  const double xa[4] = {0, 1, 2.5, 4};
  std::vector<double> ya;
  auto cubic = [](double x) { return 2 - x + 0.5 * x * x * x; };
  auto line = [](double x) { return 3 * x + 1; };
  for (double x : xa) {
    ya.push_back(cubic(x));
    // The values of both functions at one node lie side by side: cubic(0), line(0), cubic(1),
    // line(1) and so on.
    ya.push_back(line(x));
  }
  double y[2], dy[2];
  // The first and last points lie outside the nodes, so extrapolation must be exact too.
  for (double x : {-0.5, 0.7, 3.1, 5.0}) {
    polint(xa, ya.data(), 4, 2, x, y, dy);
    EXPECT_NEAR(y[0], cubic(x), 1e-12) << x;
    EXPECT_NEAR(y[1], line(x), 1e-12) << x;
  }
}

TEST(Polint, LimitsStop) {
  std::vector<double> xa(11), ya(11 * 201, 1.0);
  for (int i = 0; i < 11; ++i) xa[i] = i;
  double y[201], dy[201];
  EXPECT_TRUE(has_line(library_stop([&] { polint(xa.data(), ya.data(), 11, 1, 0.5, y, dy); }),
                       "error in fld_math/polint: n.gt.NMAX"));
  EXPECT_TRUE(has_line(library_stop([&] { polint(xa.data(), ya.data(), 3, 201, 0.5, y, dy); }),
                       "error in fld_math/polint: ndim.gt.maxdim"));
  // Two equal nodes give a zero difference in the denominator; 3 nodes and 1 function keep clear
  // of both size limits.
  xa[1] = xa[0];
  EXPECT_TRUE(has_line(library_stop([&] { polint(xa.data(), ya.data(), 3, 1, 0.5, y, dy); }),
                       "error in fld_math/polint: failure in polint"));
}

int quad_calls = 0;
void cubic_and_square(double x, double* v) {
  ++quad_calls;
  v[0] = x * x * x - 2 * x;
  v[1] = x * x + 1;
}
// Integrals over [0, 2]: 4 - 4 = 0 and 8/3 + 2.
constexpr double cubic_integral = 0.0, square_integral = 8.0 / 3 + 2;
bool relative_1e10(const double* v, const double* e, int n) {
  // The floor of 1 makes the test absolute for small integrals, which the cubic's zero integral
  // needs. The negated comparison also rejects an error estimate that is not a number.
  for (int k = 0; k < n; ++k)
    if (!(std::fabs(e[k]) <= 1e-10 * std::max(1.0, std::fabs(v[k])))) return false;
  return true;
}
// Refuses every estimate, so that qromb has to run into its step limit.
bool never(const double*, const double*, int) { return false; }

TEST(Quadrature, CubicIntegratedExactly) {
  double s[2];
  qromb(cubic_and_square, 0, 2, s, relative_1e10, 2);
  EXPECT_NEAR(s[0], cubic_integral, 1e-12);
  EXPECT_NEAR(s[1], square_integral, 1e-12);
  for (int n : {2, 6}) {
    simpsn(cubic_and_square, 0, 2, s, n, 2);
    EXPECT_NEAR(s[0], cubic_integral, 1e-13) << n;
    EXPECT_NEAR(s[1], square_integral, 1e-13) << n;
  }
  // An odd number of intervals is taken as the next even one.
  simpsn(cubic_and_square, 0, 2, s, 3, 2);
  EXPECT_NEAR(s[1], square_integral, 1e-13);
}

TEST(Quadrature, TrapezoidStagesAddTheMidpoints) {
  double s[2];
  quad_calls = 0;
  trapzd(cubic_and_square, 0, 2, s, 1, 2);
  EXPECT_EQ(quad_calls, 2);
  EXPECT_DOUBLE_EQ(s[1], 0.5 * 2 * (1 + 5));
  // Stages must run in order on the same s: stage n evaluates only the 2^(n-2) new midpoints and
  // combines them with the previous sum.
  for (int n = 2; n <= 12; ++n) {
    quad_calls = 0;
    trapzd(cubic_and_square, 0, 2, s, n, 2);
    EXPECT_EQ(quad_calls, 1 << (n - 2));
  }
  // 2^11 intervals: the trapezoid error (b - a) h^2 f''/12.
  const double h = 2.0 / 2048;
  // For x^2 + 1 the second derivative is 2 everywhere, so this error term is exact and not just an
  // estimate.
  EXPECT_NEAR(s[1], square_integral + 2 * h * h * 2 / 12, 1e-12);
}

TEST(Quadrature, LimitsStop) {
  double s[201];
  struct Case {
    std::function<void()> call;
    const char* message;
  };
  const Case cases[] = {
      {[&] { trapzd(cubic_and_square, 0, 1, s, 1, 201); }, "error in fld_math/trapzd: ndim.gt.maxdim"},
      {[&] { qromb(cubic_and_square, 0, 1, s, relative_1e10, 201); }, "error in fld_math/qromb: ndim.gt.maxdim"},
      {[&] { simpsn(cubic_and_square, 0, 1, s, 4, 201); }, "error in fld_math/simpsn: ndim.gt.maxdim"},
      {[&] { qromb(cubic_and_square, 0, 1, s, never, 2); }, "error in fld_math/qromb: too many steps in qromb"},
  };
  for (const Case& c : cases) EXPECT_TRUE(has_line(library_stop(c.call), c.message)) << c.message;
}

}  // namespace
}  // namespace kalindor::testing
