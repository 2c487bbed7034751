// Sums and products of two doubles carried exactly as a rounded value and
// its rounding error, for the tracker's own elementary functions: only
// additions, subtractions and multiplications, each rounded once, so the
// results are the same on every build (the builds compile with
// -ffp-contract=off, so no fused multiply-add takes the place of a product).
#pragma once

namespace kalindor::twofold {

// a + b as s + err exactly.
[[gnu::always_inline]] inline double two_sum(double a, double b, double& err) {
  const double s = a + b;
  const double bb = s - a;
  err = (a - (s - bb)) + (b - bb);
  return s;
}

// a b as p + err exactly (Dekker: each factor split into halves of 26 bits;
// |a|, |b| below 2^996, so that the split does not overflow).
[[gnu::always_inline]] inline double two_prod(double a, double b, double& err) {
  constexpr double splitter = 134217729.0;  // 2^27 + 1
  const double ca = splitter * a, cb = splitter * b;
  const double ah = ca - (ca - a), al = a - ah;
  const double bh = cb - (cb - b), bl = b - bh;
  const double p = a * b;
  err = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
  return p;
}

}  // namespace kalindor::twofold
