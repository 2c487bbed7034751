// Exact sums of grid deposits.  Each cell accumulates its charges as a
// 128-bit fixed-point integer whose quantum is 2^(e-95), where 2^e exceeds
// the largest charge magnitude of the bunch (agreed over the processes).
// Integer sums are exact in any order, so the cells summed over the
// processes, converted back once, are the correctly rounded sums of the
// deposited values whatever the process count; charges below the quantum
// are dropped, the same on every process.
//
//   ExactGrid g;                 // sized once with the grid
//   g.resize(cells);
//   g.start(max_abs_q);          // the bunch's largest |q| (collective when divided)
//   g.add(cell, q * w);          // the deposit loop over the own particles
//   g.reduce(first, count);      // the cells that can hold charge (collective when divided)
//   rho = g.value(cell);
#pragma once

#include <cstdint>
#include <vector>

namespace vorix {

using fixed128 = __int128;

class ExactGrid {
 public:
  void resize(long cells) { cells_.assign(static_cast<std::size_t>(cells), 0); }
  long size() const { return static_cast<long>(cells_.size()); }
  // Clears the cells and fixes the quantum from the largest |charge|; when
  // the work is divided the largest value over all processes is taken.
  void start(double max_abs);
  void add(long cell, double q) { cells_[static_cast<std::size_t>(cell)] += to_fixed(q); }
  // Sums cells first .. first+count-1 over the processes (divided mode).
  void reduce(long first, long count);
  void reduce() { reduce(0, size()); }
  double value(long cell) const { return from_fixed(cells_[static_cast<std::size_t>(cell)]); }

  // The conversions of one value, exposed for tests.
  fixed128 to_fixed(double q) const;
  double from_fixed(fixed128 s) const;

 private:
  int scale_ = 0;  // q * 2^scale_ is the value in quanta
  // 2^scale_ as two factors that are doubles (scale_ may pass 1023), the
  // second 1 where one serves: multiplying by them is the exact scaling.
  double to_quanta_[2] = {1, 1};
  std::vector<fixed128> cells_;
};

// q in quanta, truncated towards zero: |q| * 2^scale_ < 2^95 is split into a
// part above 2^48 and the rest, each exact in a 64-bit integer.  Every
// scaling is a product with a power of two, rounded once as a scaling of
// the exponent would be (the first factor of a scale above 1023 leaves even
// a subnormal q exact), and no library call: this runs once per deposit.
inline fixed128 ExactGrid::to_fixed(double q) const {
  const double v = q * to_quanta_[0] * to_quanta_[1];
  const std::int64_t a = static_cast<std::int64_t>(v * 0x1p-48);
  const double r = v - static_cast<double>(a) * 0x1p48;
  const std::int64_t b = static_cast<std::int64_t>(r);
  return static_cast<fixed128>(a) * (fixed128{1} << 48) + b;
}

}  // namespace vorix
