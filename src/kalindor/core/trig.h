// Sine, cosine and tangent of the tracker's own: the same values on every
// build and every instruction set, whatever the C library of the platform
// computes.
//
// The angle is reduced to r = x - n pi/2, |r| <= pi/4, with pi/2 split into
// three parts of 33 bits (whose products with n < 2^20 are exact) and a
// fourth of full precision; the reduced angle is carried as a sum hi + lo of
// two doubles.  Sine and cosine of r are minimax polynomials in r^2, the
// cosine's leading terms summed with their rounding error; the quadrant n
// mod 4 swaps and negates them.  The result lies within 1 ulp of the exact
// value (and so within 1 ulp of a correctly rounded library's) for
// |x| <= 2^19; beyond that, and for values that are no numbers, the C
// library's functions are called.
//
// Only additions, subtractions, multiplications and integer operations on the
// bits are used, with no branch in the kernel, so that a loop over lanes of
// particles vectorises and every lane gives the scalar value bit for bit.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "kalindor/core/twofold.h"

namespace kalindor::trig {

struct SinCos {
  double s, c;
};

// Largest |x| that the kernel reduces itself.
inline constexpr double kernel_limit = 524288.0;  // 2^19

// Sine and cosine of the reduced angle hi + lo in quadrant n mod 4 (the low
// bits of `quadrant`).
// sin(hi + lo) - hi for the reduced angle, z = hi^2 rounded: hi^3 P(hi^2)
// with the first-order term of lo.
[[gnu::always_inline]] inline double sin_tail(double hi, double lo, double z) {
  constexpr double s1 = -1.66666666666666324348e-01, s2 = 8.33333333332248946124e-03,
                   s3 = -1.98412698298579493134e-04, s4 = 2.75573137070700676789e-06,
                   s5 = -2.50507602534068634195e-08, s6 = 1.58969099521155010221e-10;
  const double v = z * hi;
  const double ps = s2 + z * (s3 + z * (s4 + z * (s5 + z * s6)));
  return -((z * (0.5 * lo - v * ps) - lo) - v * s1);
}

// (cos(r) - 1 + r^2/2)/r^2 for z = r^2: z Q(z).
[[gnu::always_inline]] inline double cos_poly(double z) {
  constexpr double c1 = 4.16666666666666019037e-02, c2 = -1.38888888888741095749e-03,
                   c3 = 2.48015872894767294178e-05, c4 = -2.75573143513906633035e-07,
                   c5 = 2.08757232129817482790e-09, c6 = -1.13596475577881948265e-11;
  const double zz = z * z;
  return z * (c1 + z * (c2 + z * c3)) + zz * zz * (c4 + z * (c5 + z * c6));
}

[[gnu::always_inline]] inline SinCos sincos_reduced(double hi, double lo, std::uint64_t quadrant) {
  const double z = hi * hi;
  const double sn = hi + sin_tail(hi, lo, z);
  // Cosine of hi + lo: 1 - z/2 summed with its rounding error, then z^2 Q(z).
  const double pc = cos_poly(z);
  const double hz = 0.5 * z;
  const double w = 1.0 - hz;
  const double cs = w + (((1.0 - w) - hz) + (z * pc - hi * lo));

  // Quadrant: odd ones swap sine and cosine; the sine is negated in
  // quadrants 2 and 3, the cosine in 1 and 2.
  const std::uint64_t sb = std::bit_cast<std::uint64_t>(sn), cb = std::bit_cast<std::uint64_t>(cs);
  const std::uint64_t swap = 0 - (quadrant & 1);
  const std::uint64_t sin_bits = (sb & ~swap) | (cb & swap);
  const std::uint64_t cos_bits = (cb & ~swap) | (sb & swap);
  const std::uint64_t sin_sign = (quadrant & 2) << 62;
  const std::uint64_t cos_sign = ((quadrant + 1) & 2) << 62;
  return {std::bit_cast<double>(sin_bits ^ sin_sign), std::bit_cast<double>(cos_bits ^ cos_sign)};
}

// x = n pi/2 + hi + lo with |hi + lo| <= pi/4, for |x| <= kernel_limit; n
// mod 4 in the low bits of `quadrant`.
struct Reduced {
  double hi, lo;
  std::uint64_t quadrant;
};
[[gnu::always_inline]] inline Reduced reduce(double x) {
  constexpr double two_over_pi = 0x1.45f306dc9c883p-1;
  constexpr double pio2_1 = 0x1.921fb54400000p+0;  // pi/2 in four parts,
  constexpr double pio2_2 = 0x1.0b4611a600000p-34;  // the first three of 33 bits
  constexpr double pio2_3 = 0x1.3198a2e000000p-69;
  constexpr double pio2_4 = 0x1.b839a252049c1p-104;
  constexpr double round_magic = 0x1.8p52;  // adding it rounds to an integer in the low bits
  // n, the nearest integer to x 2/pi, and the quadrant n mod 4 from the low
  // bits of the shifted sum.
  const double shifted = x * two_over_pi + round_magic;
  const double n = shifted - round_magic;
  const std::uint64_t quadrant = std::bit_cast<std::uint64_t>(shifted);
  // x - n p1 is exact (Sterbenz); the further parts are taken off with the
  // rounding error of each subtraction kept (two-sum).
  const double r1 = x - n * pio2_1;
  double e1 = 0, e2 = 0, e3 = 0;
  const double r2 = twofold::two_sum(r1, -(n * pio2_2), e1);
  const double r3 = twofold::two_sum(r2, -(n * pio2_3), e2);
  const double hi = twofold::two_sum(r3, -(n * pio2_4), e3);
  return {hi, e3 + (e2 + e1), quadrant};
}

// The kernel, for |x| <= kernel_limit: sine and cosine of x.
[[gnu::always_inline]] inline SinCos sincos_kernel(double x) {
  const Reduced r = reduce(x);
  return sincos_reduced(r.hi, r.lo, r.quadrant);
}

// The kernel below unreduced_limit: there n is 0, so the reduction leaves
// hi = x and lo = +0 exactly and quadrant 0, and the polynomials alone give
// the kernel's values.
inline constexpr double unreduced_limit = 0.78;  // just below pi/4
[[gnu::always_inline]] inline SinCos sincos_unreduced(double x) { return sincos_reduced(x, 0.0, 0); }

// Whether x is reduced by the kernel (false for large values and no numbers).
[[gnu::always_inline]] inline bool in_kernel_range(double x) { return std::fabs(x) <= kernel_limit; }

// The library's values where the kernel does not reach.
[[gnu::noinline, gnu::cold]] inline SinCos sincos_outside(double x) { return {std::sin(x), std::cos(x)}; }

// Angles within the first quadrant (the bend angles and slopes of most
// calls) skip the reduction, which would leave them as they are: the same
// bits in fewer operations.
[[gnu::always_inline]] inline SinCos sincos(double x) {
  if (std::fabs(x) <= unreduced_limit) return sincos_unreduced(x);
  if (!in_kernel_range(x)) [[unlikely]]
    return sincos_outside(x);
  return sincos_kernel(x);
}
inline double sin(double x) { return sincos(x).s; }
inline double cos(double x) { return sincos(x).c; }

[[gnu::noinline, gnu::cold]] inline double tan_outside(double x) { return std::tan(x); }

// Tangent: sine and cosine of the reduced angle as sums hi + lo of two
// doubles (the cosine with hi^2 taken exactly), their quotient with the rest
// of the division; in the odd quadrants -cos/sin.  Within 1 ulp of the exact
// value for |x| <= 2^19; beyond that, and for no numbers, the C library's.
inline double tan(double x) {
  if (!in_kernel_range(x)) [[unlikely]]
    return tan_outside(x);
  if (x == 0) return x;
  const Reduced r = reduce(x);
  double z_lo = 0;
  const double z = twofold::two_prod(r.hi, r.hi, z_lo);
  // Each as the rounded value and its rest.
  const double s_tail = sin_tail(r.hi, r.lo, z);
  const double s_hi = r.hi + s_tail, s_lo = s_tail - (s_hi - r.hi);
  const double hz = 0.5 * z;
  const double w = 1.0 - hz;
  const double c_tail = ((1.0 - w) - hz) + ((z * cos_poly(z) - r.hi * r.lo) - 0.5 * z_lo);
  const double c_hi = w + c_tail, c_lo = c_tail - (c_hi - w);
  const bool odd = (r.quadrant & 1) != 0;
  const double n_hi = odd ? c_hi : s_hi, n_lo = odd ? c_lo : s_lo;
  const double d_hi = odd ? s_hi : c_hi, d_lo = odd ? s_lo : c_lo;
  const double t = n_hi / d_hi;
  double p_lo = 0;
  const double p = twofold::two_prod(t, d_hi, p_lo);
  const double q = t + (((n_hi - p) - p_lo) + (n_lo - t * d_lo)) / d_hi;
  return odd ? -q : q;
}

}  // namespace kalindor::trig
