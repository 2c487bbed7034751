/*
 * Supplies a square root that reports bad arguments, keyword folding, the index sort's fatal exit
 * and the Bessel functions I0 and I1. The Bessel functions work on v = |x| and split at v = 8: a
 * rational approximation below, a Chebyshev sum from there on. Both orders share these two
 * helpers, and each public function restores the power of v/2 and the sign its order needs.
 */
#include "vorix/core/numutil.h"

#include <cmath>
#include <cstdio>

#include "fortio/format.h"
#include "vorix/core/contrl.h"
#include "vorix/parallel/parallel.h"
#include "vorix/parallel/screen.h"
#include "vorix/core/stop.h"

namespace vorix {

// NaN fails both comparisons below, so it takes the same path as a negative x.
double srt(double x, std::string_view tag) {
  if (x > 0.0) return std::sqrt(x);
  if (x == 0.0) return 0.0;
  // Negative or NaN.  Emittance and beam-monitor variances may come out
  // slightly negative from rounding; those callers take the 0 silently.
  if (tag.find("emit") != std::string_view::npos || tag.find("beam 3") != std::string_view::npos)
    return 0.0;
  std::string_view t = tag;
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  say_own_list(" Square root of a negative value at position: ", std::string(t));
  // The run is not stopped here: the caller gets 0 and continues, and the flag carries the request
  // to quit.
  contrl.l_quit = true;
  return 0.0;
}

std::string upp(std::string_view s) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string r(100, ' ');
  const std::size_t n = s.size() < 100 ? s.size() : 100;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[i];
    r[i] = (c >= 'a' && c <= 'z') ? alphabet[c - 'a'] : c;
  }
  return r;
}

namespace detail {
// Every process that gets here leaves through exit_prog, but only the master prints.
void indexx_stack_exhausted() {
  if (is_master())
    fortio::write(stdout, "(/,10X,'Error: NSTACK too small in Indexx',/,10X,'Program stops',/)");
  exit_prog();
}
}  // namespace detail

namespace {

// Chebyshev coefficients of exp(-v) sqrt(2 pi v) I(v) on v >= 8, in h = 16/v - 1.
constexpr double ci_i0[25] = {
    1.00827920545874,    0.008445122624920942, 0.000172700630777567, 7.247591099959e-06,
    5.13587726878e-07,   5.6816965808e-08,     8.513091223e-09,      1.238425364e-09,
    2.9801672e-11,       -7.8956698e-11,       -3.3127128e-11,       -4.497339e-12,
    1.79979e-12,         9.65748e-13,          3.8604e-14,           -1.04039e-13,
    -2.395e-14,          9.554e-15,            4.443e-15,            -8.59e-16,
    -7.09e-16,           8.7e-17,              1.12e-16,             -1.2e-17,
    -1.8e-17};
constexpr double ci_i1[25] = {
    0.975800602326286,   -0.024467442963276385, -0.000277205360763829, -9.73214672802e-06,
    -6.2972423864e-07,   -6.5961142154e-08,     -9.613872919e-09,      -1.401140901e-09,
    -4.7563167e-11,      8.1530681e-11,         3.5408148e-11,         5.102564e-12,
    -1.804409e-12,       -1.023594e-12,         -5.2678e-14,           1.07094e-13,
    2.612e-14,           -9.561e-15,            -4.713e-15,            8.29e-16,
    7.43e-16,            -8e-17,                -1.17e-16,             1.1e-17,
    1.9e-17};

// Rational approximation for v < 8, built by a three-term recurrence of
// numerators and denominators; returns I_nu(v) / (v/2)^nu.
double bessel_small(double v, int nu_i) {
  const double nu = nu_i;
  const double y = (v / 2) * (v / 2);
  // a/b are successive numerators and denominators. For v = 0 all stay 1, so the result is 1,
  // which gives I0(0) = 1 and I1(0) = 0.
  double a0 = 1, b0 = 1;
  double a1 = 1 + 2 * y / ((nu + 3) * (nu + 1));
  double b1 = 1 - y / (nu + 3);
  double a2 = 1 + y * (4 + 3 * y / ((nu + 4) * (nu + 2))) / ((nu + 5) * (nu + 1));
  double b2 = 1 - y * (1 - y / (2 * (nu + 4))) / (nu + 5);
  double w_prev = 0;  // W_2 does not take part in the convergence test
  double w = a2 / b2;
  for (int n = 3; n <= 30; ++n) {
    const double p = 2 * n + nu + 1;
    const double q = 2 * n + nu - 2;
    const double s = 2 * n + nu - 3;
    const double c1 = 1 + y * (n - nu - 1) / (n * q * p);
    const double ww = y * (n + nu - 1) / ((p - 2) * n * q);
    const double c2 = ww * (1 + y * (n + 2 * nu) / ((p - 1) * (n + nu - 1) * s));
    const double c3 = -ww * y * y / (q * s * s * (s - 1));
    const double an = c1 * a2 + c2 * a1 + c3 * a0;
    const double bn = c1 * b2 + c2 * b1 + c3 * b0;
    // Oldest first, since each value must be copied before it is overwritten.
    a0 = a1, a1 = a2, a2 = an;
    b0 = b1, b1 = b2, b2 = bn;
    w = an / bn;
    // Stops once the relative change is below 1e-15, or after n = 30 at the latest.
    if (std::abs(w) * 1e-15 > std::abs(w_prev - w)) break;
    w_prev = w;
  }
  return w;
}

// exp(v) / sqrt(2 pi v) times the Chebyshev sum, for v >= 8.
double bessel_large(double v, const double (&ci)[25]) {
  // Maps v >= 8 into (-1, 1], the range of the Chebyshev sum: v = 8 gives h = 1, v = 16 gives 0.
  const double h = 16 / v - 1;
  const double alpha = 2 * h;
  double b0 = 0, b1 = 0, b2 = 0;
  // Clenshaw recurrence, from the highest coefficient down, so no polynomial is evaluated
  // explicitly.
  for (int k = 24; k >= 0; --k) {
    b0 = ci[k] + alpha * b1 - b2;
    b2 = b1;
    b1 = b0;
  }
  // After the last shift b2 holds the previous b1, which closes the recurrence with ci[0] at full
  // weight. The constant is 1/(2 pi).
  return std::exp(v) * std::sqrt(0.15915494309189535 / v) * (b0 - h * b2);
}

}  // namespace

double bes_i0(double x) {
  const double v = std::abs(x);
  if (v < 8) return bessel_small(v, 0);
  return bessel_large(v, ci_i0);
}

double bes_i1(double x) {
  const double v = std::abs(x);
  // I1 is odd: x/2 supplies both the factor v/2 left out by the helper and the sign of x.
  if (v < 8) return (x / 2) * bessel_small(v, 1);
  const double r = bessel_large(v, ci_i1);
  return x < 0 ? -r : r;
}

}  // namespace vorix
