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
  const int first = std::min(scale_, 1023);
  to_quanta_[0] = std::ldexp(1.0, first);
  to_quanta_[1] = std::ldexp(1.0, scale_ - first);
  std::fill(cells_.begin(), cells_.end(), fixed128{0});
}

// The conversion of the integer rounds once, to nearest; the power of two
// is exact.
double ExactGrid::from_fixed(fixed128 s) const { return std::ldexp(static_cast<double>(s), -scale_); }

void ExactGrid::reduce(long first, long count) {
  if (!par_divided() || count <= 0) return;
  par_allreduce_fixed128(cells_.data() + first, count);
}

}  // namespace vorix
