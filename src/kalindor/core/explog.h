// Exponential, logarithm, power and cube root of the tracker's own: the same
// values on every build, whatever the C library of the platform computes.
//
// exp: x = (32 k + j) ln2/32 + r with |r| <= ln2/64, ln2/32 split into a
// part of 36 bits (whose products with the integer are exact) and the rest;
// exp(x) = 2^k 2^(j/32) (1 + p(r)) with 2^(j/32) from a table of 32 values,
// each a sum hi + lo of two doubles, and p the Taylor polynomial of
// exp(r) - 1 to degree 6 (its remainder is below 2^-60).
//
// log: x = 2^e m, 1 <= m < 2; F is the middle of the 64th of [1, 2) that
// holds m, u = (m - F)/F, and log(x) = e ln2 + log F + log(1 + u) with
// log F from a table of 64 values (hi + lo) and log(1 + u), |u| < 2^-7, by
// its series to degree 9.  Within 2^-5 of 1, where e ln2 + log F would
// cancel, log(1 + f) with f = x - 1 (exact) is summed by its series to
// degree 12, f^2/2 exactly.
//
// pow(x, y) = exp(y log x) with log x (u as hi + lo) and the product as sums
// of two doubles, so that the error of the logarithm is not multiplied by y.
//
// cbrt: a polynomial start and two Newton steps, the last with an exact
// residual.
//
// Every result lies within 1 ulp of the exact value (and so within 1 ulp of a
// correctly rounded library's).  Only additions, subtractions,
// multiplications, divisions, one table load and integer operations on the
// bits are used, each rounded once in double precision (the builds compile
// with -ffp-contract=off, the 32-bit one with SSE2 arithmetic), so every
// build and every instruction set gives the same bits.  Values outside the
// kernels' ranges (overflow, underflow, subnormal numbers, zero, negative
// numbers, no numbers, |y| >= 2^60 in pow) take a cold path of their own;
// only pow of zero, of infinities or no numbers is left to the library,
// whose results there are exact on every platform.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "kalindor/core/twofold.h"

namespace kalindor::explog {

namespace detail {

using twofold::two_prod;
using twofold::two_sum;

// 2^e as a double, for -1022 <= e <= 1023.
[[gnu::always_inline]] inline double pow2(int e) {
  return std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52);
}

struct HiLo {
  double hi, lo;
};

// 2^(j/32), j = 0 .. 31.
inline constexpr HiLo exp2_table[32] = {
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.059b0d3158574p+0, 0x1.d73e2a475b465p-55},
    {0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54},
    {0x1.11301d0125b51p+0, -0x1.6c51039449b3ap-54},
    {0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55},
    {0x1.1d4873168b9aap+0, 0x1.e016e00a2643cp-54},
    {0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54},
    {0x1.29e9df51fdee1p+0, 0x1.612e8afad1255p-55},
    {0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55},
    {0x1.371a7373aa9cbp+0, -0x1.63aeabf42eae2p-54},
    {0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55},
    {0x1.44e086061892dp+0, 0x1.89b7a04ef80d0p-59},
    {0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56},
    {0x1.5342b569d4f82p+0, -0x1.07abe1db13cadp-55},
    {0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54},
    {0x1.6247eb03a5585p+0, -0x1.383c17e40b497p-54},
    {0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54},
    {0x1.71f75e8ec5f74p+0, -0x1.16e4786887a99p-55},
    {0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55},
    {0x1.82589994cce13p+0, -0x1.d4c1dd41532d8p-54},
    {0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54},
    {0x1.93737b0cdc5e5p+0, -0x1.75fc781b57ebcp-57},
    {0x1.9c49182a3f090p+0, 0x1.c7c46b071f2bep-56},
    {0x1.a5503b23e255dp+0, -0x1.d2f6edb8d41e1p-54},
    {0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54},
    {0x1.b7f76f2fb5e47p+0, -0x1.5584f7e54ac3bp-56},
    {0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55},
    {0x1.cb720dcef9069p+0, 0x1.503cbd1e949dbp-56},
    {0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55},
    {0x1.dfc97337b9b5fp+0, -0x1.1a5cd4f184b5cp-54},
    {0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54},
    {0x1.f50765b6e4540p+0, 0x1.9d3e12dd8a18bp-54},
};

// log(1 + (2i + 1)/128), i = 0 .. 63.
inline constexpr HiLo log_table[64] = {
    {0x1.fe02a6b106789p-8, -0x1.e44b7e3711ebfp-67},
    {0x1.7b91b07d5b11bp-6, -0x1.5b602ace3a510p-60},
    {0x1.39e87b9febd60p-5, -0x1.5bfa937f551bbp-59},
    {0x1.b42dd711971bfp-5, -0x1.eb9759c130499p-60},
    {0x1.16536eea37ae1p-4, -0x1.79da3e8c22cdap-60},
    {0x1.51b073f06183fp-4, 0x1.a49e39a1a8be4p-58},
    {0x1.8c345d6319b21p-4, -0x1.4a697ab3424a9p-61},
    {0x1.c5e548f5bc743p-4, 0x1.5d617ef8161b1p-60},
    {0x1.fec9131dbeabbp-4, -0x1.5746b9981b36cp-58},
    {0x1.1b72ad52f67a0p-3, 0x1.483023472cd74p-58},
    {0x1.371fc201e8f74p-3, 0x1.de6cb62af18a0p-58},
    {0x1.526e5e3a1b438p-3, -0x1.746ff8a470d3ap-57},
    {0x1.6d60fe719d21dp-3, -0x1.caae268ecd179p-57},
    {0x1.87fa06520c911p-3, -0x1.bf7fdbfa08d9ap-57},
    {0x1.a23bc1fe2b563p-3, 0x1.93711b07a998cp-59},
    {0x1.bc286742d8cd6p-3, 0x1.4fce744870f55p-58},
    {0x1.d5c216b4fbb91p-3, 0x1.6e443597e4d40p-57},
    {0x1.ef0adcbdc5936p-3, 0x1.48637950dc20dp-57},
    {0x1.0402594b4d041p-2, -0x1.28ec217a5022dp-57},
    {0x1.1058bf9ae4ad5p-2, 0x1.89fa0ab4cb31dp-58},
    {0x1.1c898c16999fbp-2, -0x1.0e5c62aff1c44p-60},
    {0x1.2895a13de86a3p-2, 0x1.7ad24c13f040ep-56},
    {0x1.347dd9a987d55p-2, -0x1.4dd4c580919f8p-57},
    {0x1.404308686a7e4p-2, -0x1.0bcfb6082ce6dp-56},
    {0x1.4be5f957778a1p-2, -0x1.259b35b04813dp-57},
    {0x1.5767717455a6cp-2, 0x1.526adb283660cp-56},
    {0x1.62c82f2b9c795p-2, 0x1.7b7af915300e5p-57},
    {0x1.6e08eaa2ba1e4p-2, -0x1.cfb1b39ca3a0fp-56},
    {0x1.792a55fdd47a2p-2, 0x1.f057691fe9ed7p-56},
    {0x1.842d1da1e8b17p-2, 0x1.24ec519784676p-56},
    {0x1.8f11e873662c7p-2, 0x1.f85da755a61a3p-56},
    {0x1.99d958117e08bp-2, -0x1.a2b6889dc3e72p-57},
    {0x1.a484090e5bb0ap-2, 0x1.5fe535b875a75p-57},
    {0x1.af1293247786bp-2, 0x1.133844a15dc28p-58},
    {0x1.b9858969310fbp-2, 0x1.663ec53e23bc4p-56},
    {0x1.c3dd7a7cdad4dp-2, 0x1.cecf052dea69bp-56},
    {0x1.ce1af0b85f3ebp-2, 0x1.edf4af2ab4267p-56},
    {0x1.d83e7258a2f3ep-2, 0x1.41456e8bb2511p-56},
    {0x1.e24881a7c6c26p-2, 0x1.cbd8f45954a46p-58},
    {0x1.ec399d2468cc0p-2, 0x1.75cee53f35397p-58},
    {0x1.f6123fa7028acp-2, 0x1.8515b0f2db341p-56},
    {0x1.ffd2e0857f498p-2, 0x1.565f40d9321afp-56},
    {0x1.04bdf9da926d2p-1, 0x1.97f304022c9dfp-55},
    {0x1.0986f4f573521p-1, -0x1.1b8095ac02f01p-55},
    {0x1.0e44985d1cc8cp-1, -0x1.22a3442d2d384p-58},
    {0x1.12f719593efbcp-1, 0x1.4c048c671f435p-55},
    {0x1.179eabbd899a1p-1, -0x1.00e7c6417e0b4p-55},
    {0x1.1c3b81f713c25p-1, -0x1.0dac1c4c810e9p-55},
    {0x1.20cdcd192ab6ep-1, -0x1.b2bf0bc229014p-55},
    {0x1.2555bce98f7cbp-1, 0x1.e021d6d6881e7p-56},
    {0x1.29d37fec2b08bp-1, -0x1.bd1949a2d1982p-56},
    {0x1.2e47436e40268p-1, 0x1.0150861a4886bp-55},
    {0x1.32b1339121d71p-1, 0x1.902ab5b3d916bp-56},
    {0x1.37117b54747b6p-1, -0x1.d117edbdd9103p-56},
    {0x1.3b68449fffc23p-1, -0x1.41c484f9e9b26p-55},
    {0x1.3fb5b84d16f42p-1, 0x1.6d3a754172aefp-55},
    {0x1.43f9fe2f9ce67p-1, 0x1.e9c9ee6d83b86p-55},
    {0x1.48353d1ea88dfp-1, 0x1.cf57a2ecc07f4p-55},
    {0x1.4c679afccee3ap-1, -0x1.3a5c4c8b39e41p-55},
    {0x1.50913cc01686bp-1, 0x1.2f2ce96c2d5b1p-55},
    {0x1.54b2467999498p-1, -0x1.5baaf5d2f09f4p-55},
    {0x1.58cadb5cd7989p-1, 0x1.849792ec98458p-56},
    {0x1.5cdb1dc6c1765p-1, -0x1.cc2470e8a3df4p-55},
    {0x1.60e32f44788d9p-1, -0x1.ac1bb52fa589bp-56},
};

// 1/F for the same F, rounded once.
struct InvTable {
  double v[64];
  constexpr InvTable() : v() {
    for (int i = 0; i < 64; ++i) v[i] = 1.0 / (1.0 + (2 * i + 1) / 128.0);
  }
};
inline constexpr InvTable inv_table{};

inline constexpr double ln2_hi = 0x1.62e42fefa3800p-1;  // 42 bits: e ln2_hi is exact
inline constexpr double ln2_lo = 0x1.ef35793c76730p-45;

// x + xlo = (32 k + j) ln2/32 + r, |r| <= ln2/64 (with |r| a little more
// for the rounding of n), for |x| <= 746 and |xlo| <= 2^-40.
struct ExpArg {
  int k, j;
  double r;
};
[[gnu::always_inline]] inline ExpArg exp_arg(double x, double xlo) {
  constexpr double inv_l = 0x1.71547652b82fep+5;   // 32/ln2
  constexpr double l_hi = 0x1.62e42fefa0000p-6;    // ln2/32: 36 bits,
  constexpr double l_lo = 0x1.cf79abc9e3b3ap-45;   // and the rest
  constexpr double round_magic = 0x1.8p52;
  const double n = (x * inv_l + round_magic) - round_magic;
  const int ni = static_cast<int>(n);
  // x - n l_hi is exact (n l_hi is exact and within a factor 2 of x).
  return {ni >> 5, ni & 31, ((x - n * l_hi) - n * l_lo) + xlo};
}

// exp(r) - 1 - r = r^2 P(r), P the Taylor polynomial to degree 4.
[[gnu::always_inline]] inline double exp_tail(double r) {
  constexpr double c2 = 1.0 / 2, c3 = 1.0 / 6, c4 = 1.0 / 24, c5 = 1.0 / 120, c6 = 1.0 / 720;
  return r * r * (c2 + r * (c3 + r * (c4 + r * (c5 + r * c6))));
}

// The value v (in [0.98, 2)) and power k of exp(x + xlo) = v 2^k, for
// |x| <= 746 and |xlo| <= 2^-40.
[[gnu::always_inline]] inline double exp_reduced(double x, double xlo, int& k) {
  const ExpArg a = exp_arg(x, xlo);
  k = a.k;
  const double p = a.r + exp_tail(a.r);
  const HiLo t = exp2_table[a.j];
  return t.hi + (t.hi * p + t.lo);
}

// exp(x + xlo) where 2^k could leave the normal numbers.
[[gnu::noinline, gnu::cold]] inline double exp_outside(double x, double xlo) {
  if (x != x) return x + x;
  if (x > 710) return std::numeric_limits<double>::infinity();
  if (x < -746) return 0.0;
  int k = 0;
  const double v = exp_reduced(x, xlo, k);
  // Two exact scalings by normal powers of two, the second rounding once
  // into the subnormals or to infinity.
  const int k1 = k / 2;
  return (v * pow2(k - k1)) * pow2(k1);
}

// exp(x + xlo) for |x| <= 707 (2^k stays a normal number).
[[gnu::always_inline]] inline double exp_kernel(double x, double xlo) {
  int k = 0;
  const double v = exp_reduced(x, xlo, k);
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) + (static_cast<std::uint64_t>(k) << 52));
}

inline constexpr double exp_limit = 707.0;

// exp(x) - 1 for |x| <= 707: 2^k 2^(j/32) (1 + r + r^2 P(r)) - 1 with
// 2^k 2^(j/32) - 1 and 2^(j/32) r summed exactly, r = r1 + rl (r1 = x - n
// l_hi exact), and P to degree 5 (the remainder below 2^-67), so that the
// result keeps its relative accuracy where exp(x) is near 1.
[[gnu::always_inline]] inline double expm1_kernel(double x) {
  constexpr double inv_l = 0x1.71547652b82fep+5, l_hi = 0x1.62e42fefa0000p-6, l_lo = 0x1.cf79abc9e3b3ap-45;
  constexpr double round_magic = 0x1.8p52;
  const double n = (x * inv_l + round_magic) - round_magic;
  const int ni = static_cast<int>(n);
  const double r1 = x - n * l_hi, rl = -(n * l_lo);
  const double r = r1 + rl;
  constexpr double c2 = 1.0 / 2, c3 = 1.0 / 6, c4 = 1.0 / 24, c5 = 1.0 / 120, c6 = 1.0 / 720, c7 = 1.0 / 5040;
  const double q = r * r * (c2 + r * (c3 + r * (c4 + r * (c5 + r * (c6 + r * c7)))));
  const HiLo t = exp2_table[ni & 31];
  const double sc = pow2(ni >> 5);
  double b_lo = 0, e1 = 0, e2 = 0;
  const double b = two_prod(t.hi, r1, b_lo);
  const double s1 = two_sum(sc * t.hi, -1.0, e1);
  const double s2 = two_sum(s1, sc * b, e2);
  return s2 + ((e1 + e2) + sc * ((b_lo + t.hi * rl) + (t.hi * q + t.lo * (1 + r))));
}

[[gnu::noinline, gnu::cold]] inline double expm1_outside(double x) {
  if (x != x) return x + x;
  if (x < 0) return -1.0;
  return x > 710 ? std::numeric_limits<double>::infinity() : exp_outside(x, 0.0);
}

// sqrt(a^2 + b^2) for a >= b >= 0, a <= 2^500, b >= 2^-500: the sum of
// squares as hi + lo, its root corrected by one Newton step with the exact
// square of the rounded root.
[[gnu::always_inline]] inline double hypot_kernel(double a, double b) {
  double pa = 0, pb = 0, e = 0;
  const double a2 = two_prod(a, a, pa), b2 = two_prod(b, b, pb);
  const double s = two_sum(a2, b2, e);
  const double lo = e + (pa + pb);
  const double h = std::sqrt(s);
  double h2_lo = 0;
  const double h2 = two_prod(h, h, h2_lo);
  return h + (((s - h2) - h2_lo) + lo) / (2 * h);
}

// hypot where a coordinate is zero, infinite, no number, or so large or
// small that its square would leave the normal numbers: scaled by a power
// of two; where the smaller lies more than 2^-1000 below the larger, the
// larger is the rounded result.
[[gnu::noinline, gnu::cold]] inline double hypot_outside(double a, double b) {
  if (std::isinf(a) || std::isinf(b)) return std::numeric_limits<double>::infinity();
  if (a != a || b != b) return a + b;
  if (b == 0) return a;
  const double s = a > 0x1p500 ? 0x1p-600 : 0x1p600;
  const double as = a * s, bs = b * s;
  if (!(as <= 0x1p500 && bs >= 0x1p-500)) return a;
  return hypot_kernel(as, bs) / s;
}

// x = 2^e (F + f) for a positive normal number x: F = 1 + (2i + 1)/128 is the
// middle of the 64th of [1, 2) that holds the mantissa (8 significant bits),
// f the exact rest.
struct LogArg {
  int e, i;
  double F, f;
};
[[gnu::always_inline]] inline LogArg log_arg(double x) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  const int i = static_cast<int>((bits >> 46) & 63);
  const double m = std::bit_cast<double>((bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL);
  const double F = 1.0 + (2 * i + 1) / 128.0;
  return {static_cast<int>(bits >> 52) - 1023, i, F, m - F};
}

// log(x) as hi + lo for a positive normal number x.
[[gnu::always_inline]] inline HiLo log_normal(double x) {
  const double f = x - 1;
  if (std::fabs(f) < 0x1p-5) {
    // log(1 + f) = f - f^2/2 + f^3 P(f), f^2 taken exactly.
    double sq_lo = 0;
    const double sq = two_prod(f, f, sq_lo);
    const double h = -0.5 * sq, h_lo = -0.5 * sq_lo;
    const double s = f + h;
    const double s_err = h - (s - f);
    constexpr double c3 = 1.0 / 3, c4 = -1.0 / 4, c5 = 1.0 / 5, c6 = -1.0 / 6, c7 = 1.0 / 7, c8 = -1.0 / 8,
                     c9 = 1.0 / 9, c10 = -1.0 / 10, c11 = 1.0 / 11, c12 = -1.0 / 12;
    const double p =
        c3 + f * (c4 + f * (c5 + f * (c6 + f * (c7 + f * (c8 + f * (c9 + f * (c10 + f * (c11 + f * c12))))))));
    const double tail = (s_err + h_lo) + sq * f * p;
    const double hi = s + tail;
    return {hi, tail - (hi - s)};
  }
  const LogArg g = log_arg(x);
  // u = f / F as uh + ul: the rest f - uh F is exact with uh in halves.
  const double f_m = g.f, F = g.F, inv = inv_table.v[g.i];
  const double uh = f_m * inv;
  constexpr double splitter = 134217729.0;
  const double cu = splitter * uh;
  const double u1 = cu - (cu - uh), u2 = uh - u1;
  const double ul = ((f_m - u1 * F) - u2 * F) * inv;
  // log(1 + u) - u = u^2 Q(u).
  constexpr double q2 = -1.0 / 2, q3 = 1.0 / 3, q4 = -1.0 / 4, q5 = 1.0 / 5, q6 = -1.0 / 6, q7 = 1.0 / 7,
                   q8 = -1.0 / 8, q9 = 1.0 / 9;
  const double q = uh * uh * (q2 + uh * (q3 + uh * (q4 + uh * (q5 + uh * (q6 + uh * (q7 + uh * (q8 + uh * q9)))))));
  const HiLo lf = log_table[g.i];
  const double de = g.e;
  double e1 = 0, e2 = 0;
  const double s1 = two_sum(de * ln2_hi, lf.hi, e1);
  const double s2 = two_sum(s1, uh, e2);
  const double tail = (e1 + e2) + ((de * ln2_lo + lf.lo) + (ul + ul * -uh + q));
  const double hi = s2 + tail;
  return {hi, tail - (hi - s2)};
}

// log(x) for a positive normal number x, rounded: as log_normal, with the
// parts that only a sum of two doubles needs left out (u is taken as one
// double, and the sum of the small terms is rounded once before it is added
// to e ln2 + log F, whose rounding error is kept): the result stays within
// 1 ulp, in fewer operations.
[[gnu::always_inline]] inline double log_rounded(double x) {
  const double f = x - 1;
  if (std::fabs(f) < 0x1p-5) [[unlikely]]
    return log_normal(x).hi;
  const LogArg g = log_arg(x);
  const double u = g.f * inv_table.v[g.i];
  constexpr double q2 = -1.0 / 2, q3 = 1.0 / 3, q4 = -1.0 / 4, q5 = 1.0 / 5, q6 = -1.0 / 6, q7 = 1.0 / 7,
                   q8 = -1.0 / 8, q9 = 1.0 / 9;
  const double q = u * u * (q2 + u * (q3 + u * (q4 + u * (q5 + u * (q6 + u * (q7 + u * (q8 + u * q9)))))));
  const HiLo lf = log_table[g.i];
  const double de = g.e;
  double e1 = 0;
  const double s1 = two_sum(de * ln2_hi, lf.hi, e1);
  return s1 + (u + ((de * ln2_lo + lf.lo) + (e1 + q)));
}

[[gnu::noinline, gnu::cold]] inline double log_outside(double x) {
  if (x != x) return x + x;
  if (x < 0) return std::numeric_limits<double>::quiet_NaN();
  if (x == 0) return -std::numeric_limits<double>::infinity();
  if (x == std::numeric_limits<double>::infinity()) return x;
  // A subnormal number: scaled by 2^54 into the normal ones.
  const HiLo l = log_normal(x * 0x1p54);
  return (l.hi - 54 * ln2_hi) + (l.lo - 54 * ln2_lo);
}

// exp(y log x) with log x as hi + lo, for y finite and below 2^60.
[[gnu::always_inline]] inline double exp_of_product(double y, HiLo l) {
  double p_lo = 0;
  const double p = two_prod(y, l.hi, p_lo);
  const double tail = p_lo + y * l.lo;
  const double z = p + tail;
  const double z_lo = tail - (z - p);
  if (!(std::fabs(z) <= exp_limit)) [[unlikely]]
    return exp_outside(z, z_lo);
  return exp_kernel(z, z_lo);
}

// exp(y log x) for any finite y: where |y| >= 2^60 the result overflows or
// underflows unless x lies within 2^-50 of 1 (and then |y| is below 2^64).
[[gnu::noinline, gnu::cold]] inline double exp_of_any_product(double y, HiLo l) {
  if (std::fabs(y) >= 0x1p60 && std::fabs(y) * std::fabs(l.hi) > 1000)
    return (y > 0) == (l.hi > 0) ? std::numeric_limits<double>::infinity() : 0.0;
  return exp_of_product(y, l);
}

// x^y where x is no positive normal number, y is 0, infinite, no number or
// at least 2^60 in size, or x is 1.
[[gnu::noinline, gnu::cold]] inline double pow_outside(double x, double y) {
  if (y == 0 || x == 1) return 1.0;
  if (x != x || y != y || x == 0 || std::isinf(x) || std::isinf(y)) return std::pow(x, y);
  if (x < 0) {
    // An integer power of a negative number, its sign from the parity of y.
    if (y != std::floor(y)) return std::numeric_limits<double>::quiet_NaN();
    const double a = -x >= 0x1p-1022 ? exp_of_any_product(y, log_normal(-x)) : pow_outside(-x, y);
    return std::fmod(y, 2.0) != 0 ? -a : a;
  }
  if (x >= 0x1p-1022) return exp_of_any_product(y, log_normal(x));
  // A subnormal x: log x = log(x 2^54) - 54 log 2.
  const HiLo l = log_normal(x * 0x1p54);
  double e = 0;
  const double hi = two_sum(l.hi, -54 * ln2_hi, e);
  return exp_of_any_product(y, {hi, e + (l.lo - 54 * ln2_lo)});
}

// Cube root of a positive normal number x: x = 2^(3k + j) m, 1 <= m < 2,
// cbrt(x) = 2^k cbrt(2^j m); a polynomial start within 1.3e-5 of cbrt(m),
// scaled by cbrt(2^j), and two Newton steps, the second with the residual
// y^3 - 2^j m taken exactly.
[[gnu::always_inline]] inline double cbrt_normal(double x) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  const int e = static_cast<int>(bits >> 52) - 1023;
  const int k = (e + 3 * 1024) / 3 - 1024;  // floor(e/3)
  const int j = e - 3 * k;
  const double m = std::bit_cast<double>((bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL);
  constexpr double p0 = 0x1.04bc2bde493b9p-1, p1 = 0x1.6c697f83452edp-1, p2 = -0x1.2d024eeecb9cbp-2,
                   p3 = 0x1.544aaec5e4624p-4, p4 = -0x1.4b077fcd0882bp-7;
  constexpr double scale[3] = {1.0, 0x1.428a2f98d728bp+0, 0x1.965fea53d6e3dp+0};
  const double a = m * (j == 0 ? 1.0 : j == 1 ? 2.0 : 4.0);  // exact
  double y = (p0 + m * (p1 + m * (p2 + m * (p3 + m * p4)))) * scale[j];
  y = y - (y * y * y - a) / (3 * y * y);
  double sq_lo = 0, cu_lo = 0;
  const double sq = two_prod(y, y, sq_lo);
  const double cu = two_prod(sq, y, cu_lo);
  const double residual = (cu - a) + (cu_lo + sq_lo * y);
  y = y - residual / (3 * sq);
  return y * pow2(k);
}

[[gnu::noinline, gnu::cold]] inline double cbrt_outside(double x) {
  // Zeros, infinities and no numbers are their own cube roots.
  if (x == 0 || x != x || std::isinf(x)) return x + x;
  // A subnormal number: scaled by 2^54, its root by 2^-18.
  return std::copysign(cbrt_normal(std::fabs(x) * 0x1p54) * 0x1p-18, x);
}

}  // namespace detail


[[gnu::always_inline]] inline double exp(double x) {
  if (!(std::fabs(x) <= detail::exp_limit)) [[unlikely]]
    return detail::exp_outside(x, 0.0);
  return detail::exp_kernel(x, 0.0);
}

[[gnu::always_inline]] inline double log(double x) {
  if (!(x >= 0x1p-1022 && x <= std::numeric_limits<double>::max())) [[unlikely]]
    return detail::log_outside(x);
  return detail::log_rounded(x);
}

// exp(x) - 1.
[[gnu::always_inline]] inline double expm1(double x) {
  if (!(std::fabs(x) <= detail::exp_limit)) [[unlikely]]
    return detail::expm1_outside(x);
  if (x == 0) return x;
  return detail::expm1_kernel(x);
}

// sqrt(x^2 + y^2) without overflow or underflow of the squares.
[[gnu::always_inline]] inline double hypot(double x, double y) {
  const double ax = std::fabs(x), ay = std::fabs(y);
  const double a = ax > ay ? ax : ay, b = ax > ay ? ay : ax;
  if (!(a <= 0x1p500 && b >= 0x1p-500)) [[unlikely]]
    return detail::hypot_outside(a, b);
  return detail::hypot_kernel(a, b);
}

// Cube root, odd in x.
[[gnu::always_inline]] inline double cbrt(double x) {
  const double ax = std::fabs(x);
  if (!(ax >= 0x1p-1022 && ax <= std::numeric_limits<double>::max())) [[unlikely]]
    return detail::cbrt_outside(x);
  return std::copysign(detail::cbrt_normal(ax), x);
}

// x^y.
[[gnu::always_inline]] inline double pow(double x, double y) {
  if (!(x >= 0x1p-1022 && x <= std::numeric_limits<double>::max() && std::fabs(y) < 0x1p60) || y == 0 || x == 1)
      [[unlikely]]
    return detail::pow_outside(x, y);
  return detail::exp_of_product(y, detail::log_normal(x));
}

}  // namespace kalindor::explog
