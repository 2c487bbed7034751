#include "vorix/parallel/exact_sum.h"

#include <algorithm>
#include <cmath>

#include "vorix/parallel/parallel.h"

namespace vorix {

void ExactGrid::start(double max_abs) {
  if (par_divided()) par_allreduce(ParOp::max, max_abs);
  int e = 0;
  if (max_abs > 0) std::frexp(max_abs, &e);  // 2^e > max_abs
  scale_ = 95 - e;
  std::fill(cells_.begin(), cells_.end(), fixed128{0});
}

// q in quanta, truncated towards zero: |q| * 2^scale_ < 2^95 is split into a
// part above 2^48 and the rest, each exact in a 64-bit integer.
fixed128 ExactGrid::to_fixed(double q) const {
  const double v = std::ldexp(q, scale_);
  const std::int64_t a = static_cast<std::int64_t>(std::ldexp(v, -48));
  const double r = v - std::ldexp(static_cast<double>(a), 48);
  const std::int64_t b = static_cast<std::int64_t>(r);
  return static_cast<fixed128>(a) * (fixed128{1} << 48) + b;
}

// The conversion of the integer rounds once, to nearest; the power of two
// is exact.
double ExactGrid::from_fixed(fixed128 s) const { return std::ldexp(static_cast<double>(s), -scale_); }

void ExactGrid::reduce(long first, long count) {
  if (!par_divided() || count <= 0) return;
  par_allreduce_fixed128(cells_.data() + first, count);
}

}  // namespace vorix
