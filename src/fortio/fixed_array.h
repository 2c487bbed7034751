// Tables of fixed size with explicit bounds per dimension, stored first index
// fastest, for the element tables of the data blocks (500 cavities, 70
// solenoids, the steering table STAT(1:2, -100:100)):
//
//   fortio::FixedArray<double, 1, 500> maxe;           // maxe(1:500)
//   fortio::FixedArray<double, 1, 4, 1, 500> d_x;      // d_x(1:4, 1:500)
//   fortio::FixedArray<bool, 1, 2, -100, 100> stat;    // stat(1:2, -100:100)
//   maxe(3) = 1.0e6;  stat(2, -1) = true;
//
// The template arguments are the (lower, upper) bound pairs, one pair per
// dimension.  Unlike fortio::Array the storage is a plain member array, so the
// table lives inside its block, LOGICAL tables are real bool elements, and a
// block holding tables copies and resets like any struct.  Index checks are
// made in debug builds only.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>

namespace fortio {

template <class T, long... LoHi>
class FixedArray {
  static_assert(sizeof...(LoHi) % 2 == 0 && sizeof...(LoHi) >= 2,
                "bounds come as (lower, upper) pairs, one pair per dimension");

 public:
  static constexpr int rank = static_cast<int>(sizeof...(LoHi) / 2);

 private:
  static constexpr std::array<long, 2 * rank> bnd_{LoHi...};
  static constexpr long ext(int d) {
    return bnd_[2 * d + 1] >= bnd_[2 * d] ? bnd_[2 * d + 1] - bnd_[2 * d] + 1 : 0;
  }
  static constexpr std::size_t total() {
    std::size_t n = 1;
    for (int d = 0; d < rank; ++d) n *= static_cast<std::size_t>(ext(d));
    return n;
  }

 public:
  static constexpr std::size_t count = total();

  FixedArray() : data_{} {}
  // Every element set to `value` (for example blank-padded texts).
  explicit FixedArray(const T& value) { data_.fill(value); }

  static constexpr long lbound(int dim) { return bnd_[2 * (dim - 1)]; }  // dim counts from 1
  static constexpr long ubound(int dim) { return bnd_[2 * (dim - 1)] + ext(dim - 1) - 1; }
  static constexpr long extent(int dim) { return ext(dim - 1); }
  static constexpr std::size_t size() { return count; }

  template <class... I>
  T& operator()(I... i) {
    return data_[index(i...)];
  }
  template <class... I>
  const T& operator()(I... i) const {
    return data_[index(i...)];
  }

  // Position in storage order of an element (0 for the first element).
  template <class... I>
  static std::size_t index(I... i) {
    static_assert(sizeof...(I) == rank, "one index per dimension");
    const long idx[rank] = {static_cast<long>(i)...};
    std::size_t off = 0;
    std::size_t stride = 1;
    for (int d = 0; d < rank; ++d) {
      assert(idx[d] >= bnd_[2 * d] && idx[d] <= bnd_[2 * d + 1]);
      off += static_cast<std::size_t>(idx[d] - bnd_[2 * d]) * stride;
      stride *= static_cast<std::size_t>(ext(d));
    }
    return off;
  }

  T* data() { return data_.data(); }
  const T* data() const { return data_.data(); }
  auto begin() { return data_.begin(); }
  auto end() { return data_.end(); }
  auto begin() const { return data_.begin(); }
  auto end() const { return data_.end(); }

  void fill(const T& v) { data_.fill(v); }

  bool operator==(const FixedArray&) const = default;

 private:
  std::array<T, count> data_;
};

}  // namespace fortio
