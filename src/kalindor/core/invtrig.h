// Arc tangent and arc sine of the tracker's own, atan(x), atan2(y, x) and
// asin(x): the same values on every build, whatever the C library of the
// platform computes.
//
// For |x| <= 1/16 the odd series of atan to degree 17.  Otherwise, with c
// the nearest multiple of 1/32 to |x| (or, above 1, to 1/|x|),
// atan(|x|) = atan(c) + atan(t), t = (|x| - c)/(1 + |x| c), or
// atan(|x|) = pi/2 - atan(c) - atan(t), t = (1 - |x| c)/(|x| + c), with
// atan(c) from a table of 33 values (each hi + lo), the numerator and
// denominator of t as sums of two doubles and t itself as hi + lo, so that
// |t| <= 1/64 and its series to degree 9 suffice.  atan2 takes the ratio of
// the smaller to the larger coordinate, y/x or x/y, as hi + lo, and adds the
// quadrant's multiple of pi/2 in two parts.
//
// Every result lies within 1 ulp of the exact value.  Only additions,
// subtractions, multiplications, divisions and one table load are used, each
// rounded once in double precision, so that every build gives the same bits.
// Zeros, infinities and no numbers, whose results are exact, are left to the
// C library.
#pragma once

#include <cmath>
#include <limits>

#include "kalindor/core/explog.h"
#include "kalindor/core/twofold.h"

namespace kalindor::trig {

namespace atan_detail {

using explog::detail::HiLo;
using twofold::two_prod;
using twofold::two_sum;

// atan(k/32), k = 0 .. 32.
inline constexpr HiLo atan_table[33] = {
    {0x0.0p+0, 0x0.0p+0},
    {0x1.ffd55bba97625p-6, -0x1.5ec431444912cp-60},
    {0x1.ff55bb72cfdeap-5, -0x1.c934d86d23f1dp-60},
    {0x1.7ee182602f10fp-4, -0x1.cfb654c0c3d98p-58},
    {0x1.fd5ba9aac2f6ep-4, -0x1.cd37686760c17p-59},
    {0x1.3d6eee8c6626cp-3, 0x1.61a3b0ce9281bp-57},
    {0x1.7b97b4bce5b02p-3, 0x1.347b0b4f881cap-58},
    {0x1.b90d7529260a2p-3, 0x1.17b10d2e0e5abp-61},
    {0x1.f5b75f92c80ddp-3, 0x1.8ab6e3cf7afbdp-57},
    {0x1.18bf5a30bf178p-2, 0x1.30ca4748b1bf9p-57},
    {0x1.362773707ebccp-2, -0x1.963a544b672d8p-57},
    {0x1.530ad9951cd4ap-2, -0x1.2566480884082p-57},
    {0x1.6f61941e4def1p-2, -0x1.c63aae6f6e918p-56},
    {0x1.8b24d394a1b25p-2, 0x1.b6d0ba3748fa8p-56},
    {0x1.a64eec3cc23fdp-2, -0x1.24dec1b50b7ffp-56},
    {0x1.c0db4c94ec9f0p-2, -0x1.cc1ce70934c34p-56},
    {0x1.dac670561bb4fp-2, 0x1.a2b7f222f65e2p-56},
    {0x1.f40dd0b541418p-2, -0x1.a3992dc382a23p-57},
    {0x1.0657e94db30d0p-1, -0x1.d5b495f6349e6p-56},
    {0x1.1255d9bfbd2a9p-1, -0x1.2bdaee1c0ee35p-58},
    {0x1.1e00babdefeb4p-1, -0x1.928df287a668fp-58},
    {0x1.2958e59308e31p-1, -0x1.09e73b0c6c087p-56},
    {0x1.345f01cce37bbp-1, 0x1.1021137c71102p-55},
    {0x1.3f13fb89e96f4p-1, 0x1.ecf8b492644f0p-56},
    {0x1.4978fa3269ee1p-1, 0x1.2419a87f2a458p-56},
    {0x1.538f57b89061fp-1, -0x1.1bb74abda520cp-55},
    {0x1.5d58987169b18p-1, 0x1.0028e4bc5e7cap-57},
    {0x1.66d663923e087p-1, -0x1.6ea6febe8bbbap-56},
    {0x1.700a7c5784634p-1, -0x1.8c34d25aadef6p-56},
    {0x1.78f6bbd5d315ep-1, 0x1.406a089803740p-55},
    {0x1.819d0b7158a4dp-1, -0x1.bf76229d3b917p-56},
    {0x1.89ff5ff57f1f8p-1, -0x1.55b9a5e177a1bp-55},
    {0x1.921fb54442d18p-1, 0x1.1a62633145c07p-55},
};

inline constexpr double pio2_hi = 0x1.921fb54442d18p+0, pio2_lo = 0x1.1a62633145c07p-54;
inline constexpr double pi_hi = 0x1.921fb54442d18p+1, pi_lo = 0x1.1a62633145c07p-53;

// atan(t) - t for |t| <= 1/64 (the series from t^3 to t^9).
[[gnu::always_inline]] inline double small_tail(double t) {
  const double z = t * t;
  return t * z * (-1.0 / 3 + z * (1.0 / 5 + z * (-1.0 / 7 + z * (1.0 / 9))));
}

// atan(a + al) as hi + lo, for 0 <= a, |al| <= 2^-50 a (a sum of two
// doubles), a finite and below 2^1000.
inline HiLo atan_positive(double a, double al) {
  if (a <= 0.0625) {
    // atan(a) = a + a^3 S(a^2), then the first-order term of al.
    const double z = a * a;
    const double s =
        a * z *
        (-1.0 / 3 +
         z * (1.0 / 5 +
              z * (-1.0 / 7 +
                   z * (1.0 / 9 + z * (-1.0 / 11 + z * (1.0 / 13 + z * (-1.0 / 15 + z * (1.0 / 17))))))));
    const double tail = s + al * (1 - z);
    const double hi = a + tail;
    return {hi, tail - (hi - a)};
  }
  double num = 0, num_lo = 0, den = 0, den_lo = 0;
  int k = 0;
  const bool above_one = a > 1;
  if (!above_one) {
    k = static_cast<int>(a * 32 + 0.5);
    const double c = k / 32.0;
    // a - c is exact (c is within a factor 2 of a); 1 + a c in two parts.
    num = a - c;
    num_lo = al;
    double p_lo = 0, s_err = 0;
    const double p = two_prod(a, c, p_lo);
    den = two_sum(1.0, p, s_err);
    den_lo = s_err + (p_lo + al * c);
  } else {
    k = static_cast<int>(32 / a + 0.5);
    const double c = k / 32.0;
    // 1 - a c in two parts (1 - p is exact: p lies in [3/4, 5/4]); a + c too.
    double p_lo = 0, s_err = 0;
    const double p = two_prod(a, c, p_lo);
    num = 1.0 - p;
    num_lo = -(p_lo + al * c);
    den = two_sum(a, c, s_err);
    den_lo = s_err + al;
  }
  // t = (num + num_lo)/(den + den_lo) as th + tl: the rest of the division
  // num - th den is exact.
  const double th = num / den;
  double q_lo = 0;
  const double q = two_prod(th, den, q_lo);
  const double tl = (((num - q) - q_lo) + (num_lo - th * den_lo)) / den;
  // atan(th + tl) = th + small_tail(th) + tl/(1 + th^2).
  const double at_lo = small_tail(th) + tl * (1 - th * th);
  const HiLo c = atan_table[k];
  double e = 0;
  if (!above_one) {
    const double s = two_sum(c.hi, th, e);
    const double tail = e + (c.lo + at_lo);
    const double hi = s + tail;
    return {hi, tail - (hi - s)};
  }
  // pi/2 - atan(c) - atan(t).
  double e2 = 0;
  const double s1 = two_sum(pio2_hi, -c.hi, e);
  const double s2 = two_sum(s1, -th, e2);
  const double tail = (e + e2) + ((pio2_lo - c.lo) - at_lo);
  const double hi = s2 + tail;
  return {hi, tail - (hi - s2)};
}

// atan(x) beyond 16 (or an infinite x) and of no numbers.
[[gnu::noinline, gnu::cold]] inline double atan_outside(double x) {
  if (x != x) return x + x;
  const double a = std::fabs(x);
  // Beyond 2^60, pi/2 - 1/a rounds to pi/2 (and splitting the product 1/a a
  // below would overflow beyond 2^996).
  if (a > 0x1p60) return std::copysign(pio2_hi, x);
  // pi/2 - atan(1/a), 1/a in two parts.
  const double w = 1 / a;
  double p_lo = 0;
  const double p = two_prod(w, a, p_lo);
  const double wl = ((1 - p) - p_lo) / a;
  const HiLo r = atan_positive(w, wl);
  double e = 0;
  const double s = two_sum(pio2_hi, -r.hi, e);
  return std::copysign(s + (e + (pio2_lo - r.lo)), x);
}

}  // namespace atan_detail

inline double atan(double x) {
  const double a = std::fabs(x);
  if (!(a <= 16)) [[unlikely]]
    return atan_detail::atan_outside(x);
  if (a == 0) return x;
  return std::copysign(atan_detail::atan_positive(a, 0).hi, x);
}

namespace atan_detail {

// atan2(y, x) for coordinates whose sizes lie in [2^-500, 2^500].
[[gnu::always_inline]] inline double atan2_kernel(double y, double x) {
  const double ay = std::fabs(y), ax = std::fabs(x);
  const double big = ay > ax ? ay : ax, small = ay > ax ? ax : ay;
  // The ratio r = small/big in [0, 1] as hi + lo.
  const double r = small / big;
  double p_lo = 0;
  const double p = two_prod(r, big, p_lo);
  const double rl = ((small - p) - p_lo) / big;
  const HiLo a = atan_positive(r, rl);
  // The angle from the x axis: a below the diagonal, pi/2 - a above it; for
  // x < 0, pi minus that.
  double hi = a.hi, lo = a.lo;
  if (ay > ax) {
    double e = 0;
    hi = two_sum(pio2_hi, -a.hi, e);
    lo = e + (pio2_lo - a.lo);
  }
  if (x < 0) {
    double e = 0;
    const double h = two_sum(pi_hi, -hi, e);
    lo = e + (pi_lo - lo);
    hi = h;
  }
  return std::copysign(hi + lo, y);
}

inline bool atan2_in_range(double y, double x) {
  const double ay = std::fabs(y), ax = std::fabs(x);
  const double big = ay > ax ? ay : ax, small = ay > ax ? ax : ay;
  return big <= 0x1p500 && small >= 0x1p-500;
}

// atan2 where a coordinate is zero, infinite, no number, or so large or
// small that the ratio's rest would leave the normal numbers: zeros,
// infinities and no numbers go to the C library (their results are exact
// constants).  Otherwise y = my 2^ey and x = mx 2^ex (mantissas in [1/2, 1),
// exactly), and the angle is that of (my 2^(ey - ex), mx), which the kernel
// takes where the ratio lies within 2^-400 and 2^400; beyond, the arc
// tangent of the ratio r is r itself, and pi/2 - r, pi - r round to pi/2, pi.
[[gnu::noinline, gnu::cold]] inline double atan2_outside(double y, double x) {
  if (y == 0 || x == 0 || y != y || x != x || std::isinf(y) || std::isinf(x)) return std::atan2(y, x);
  int ey = 0, ex = 0;
  const double my = std::frexp(y, &ey), mx = std::frexp(x, &ex);
  const int d = ey - ex;
  if (d >= -400 && d <= 400) return atan2_kernel(my * explog::detail::pow2(d), mx);
  if (d > 400) return std::copysign(pio2_hi, y);
  return std::copysign(x > 0 ? std::fabs(y) / std::fabs(x) : pi_hi, y);
}

}  // namespace atan_detail

inline double atan2(double y, double x) {
  if (!atan_detail::atan2_in_range(y, x)) [[unlikely]]
    return atan_detail::atan2_outside(y, x);
  return atan_detail::atan2_kernel(y, x);
}

namespace atan_detail {
[[gnu::noinline, gnu::cold]] inline double asin_outside(double x) { return std::asin(x); }
}  // namespace atan_detail

// Arc sine: with d = sqrt(1 - x^2) as hi + lo (1 - x^2 taken exactly), the
// arc tangent of the smaller of |x| and d over the larger, as hi + lo, taken
// from pi/2 where d is the smaller.  |x| = 1, |x| > 1 and no numbers go to
// the C library (their results are pi/2 rounded or no numbers).
inline double asin(double x) {
  using namespace atan_detail;
  const double a = std::fabs(x);
  if (!(a < 1)) [[unlikely]]
    return asin_outside(x);
  if (a < 0x1p-26) return x;  // x^3/6 lies below half an ulp of x
  double p_lo = 0, e = 0;
  const double p = two_prod(a, a, p_lo);
  const double m0 = two_sum(1.0, -p, e);
  const double m = m0 + (e - p_lo), m_lo = (e - p_lo) - (m - m0);
  const double d = std::sqrt(m);
  double d2_lo = 0;
  const double d2 = two_prod(d, d, d2_lo);
  const double d_lo = (((m - d2) - d2_lo) + m_lo) / (2 * d);
  double q_lo = 0;
  if (a <= d) {
    const double r = a / d;
    const double q = two_prod(r, d, q_lo);
    const HiLo t = atan_positive(r, (((a - q) - q_lo) - r * d_lo) / d);
    return std::copysign(t.hi, x);
  }
  const double r = d / a;
  const double q = two_prod(r, a, q_lo);
  const HiLo t = atan_positive(r, (((d - q) - q_lo) + d_lo) / a);
  const double hi = two_sum(pio2_hi, -t.hi, e);
  return std::copysign(hi + (e + (pio2_lo - t.lo)), x);
}

}  // namespace kalindor::trig
