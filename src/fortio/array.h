// Input-sized arrays with an explicit lower bound per dimension, stored first
// index fastest, so that pvec(1:9, 0:N-1) reads in code as the physics writes it:
//
//   fortio::Array<double, 2> pvec;
//   pvec.allocate({1, 9}, {0, n - 1});
//   pvec(3, j) = z;            // row 3 of column j
//   double* col = &pvec(1, j); // the 9 values of particle j are contiguous
//
// An upper bound below its lower bound gives an empty dimension.  Index checks
// are made in debug builds only: the arrays sit in the hot loops of the tracker.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <initializer_list>
#include <vector>

namespace fortio {

struct Bounds {
  long lo = 1;
  long hi = 0;
  long extent() const { return hi >= lo ? hi - lo + 1 : 0; }
};

template <class T, int N>
class Array {
  static_assert(N >= 1 && N <= 7, "Array rank must be 1 to 7");

 public:
  Array() = default;

  // Bounds given as braces: allocate({1, 9}, {0, n - 1}).
  explicit Array(Bounds a) requires(N == 1) { allocate(a); }
  Array(Bounds a, Bounds b) requires(N == 2) { allocate(a, b); }
  Array(Bounds a, Bounds b, Bounds c) requires(N == 3) { allocate(a, b, c); }
  Array(Bounds a, Bounds b, Bounds c, Bounds d) requires(N == 4) { allocate(a, b, c, d); }

  // Creates the array with the given bounds; every element is value-initialised.
  void allocate(Bounds a) requires(N == 1) { allocate(std::array<Bounds, N>{a}); }
  void allocate(Bounds a, Bounds b) requires(N == 2) { allocate(std::array<Bounds, N>{a, b}); }
  void allocate(Bounds a, Bounds b, Bounds c) requires(N == 3) {
    allocate(std::array<Bounds, N>{a, b, c});
  }
  void allocate(Bounds a, Bounds b, Bounds c, Bounds d) requires(N == 4) {
    allocate(std::array<Bounds, N>{a, b, c, d});
  }
  void allocate(Bounds a, Bounds b, Bounds c, Bounds d, Bounds e) requires(N == 5) {
    allocate(std::array<Bounds, N>{a, b, c, d, e});
  }

  void allocate(const std::array<Bounds, N>& bs, const T& value = T{}) {
    bounds_ = bs;
    std::size_t total = 1;
    for (int d = 0; d < N; ++d) {
      stride_[d] = static_cast<long>(total);
      total *= static_cast<std::size_t>(bounds_[d].extent());
    }
    offset_ = 0;
    for (int d = 0; d < N; ++d) offset_ += bounds_[d].lo * stride_[d];
    data_.assign(total, value);
    allocated_ = true;
  }

  void deallocate() {
    data_.clear();
    data_.shrink_to_fit();
    bounds_ = {};
    stride_ = {};
    offset_ = 0;
    allocated_ = false;
  }

  bool allocated() const { return allocated_; }
  bool same_shape(const std::array<Bounds, N>& bs) const {
    if (!allocated_) return false;
    for (int d = 0; d < N; ++d)
      if (bs[d].lo != bounds_[d].lo || bs[d].extent() != bounds_[d].extent()) return false;
    return true;
  }

  long lbound(int dim) const { return bounds_[dim - 1].lo; }  // dim counts from 1
  long ubound(int dim) const { return bounds_[dim - 1].lo + bounds_[dim - 1].extent() - 1; }
  long extent(int dim) const { return bounds_[dim - 1].extent(); }
  std::size_t size() const { return data_.size(); }
  const std::array<Bounds, N>& bounds() const { return bounds_; }

  // For Array<bool, N> (LOGICAL arrays) these are the bit references of
  // std::vector<bool>; data() is not available there.
  template <class... I>
  typename std::vector<T>::reference operator()(I... i) {
    return data_[index(i...)];
  }
  template <class... I>
  typename std::vector<T>::const_reference operator()(I... i) const {
    return data_[index(i...)];
  }

  T* data() { return data_.data(); }
  const T* data() const { return data_.data(); }
  auto begin() { return data_.begin(); }
  auto end() { return data_.end(); }
  auto begin() const { return data_.begin(); }
  auto end() const { return data_.end(); }

  void fill(const T& v) { std::fill(data_.begin(), data_.end(), v); }

 private:
  template <class... I>
  std::size_t index(I... i) const {
    static_assert(sizeof...(I) == N, "one index per dimension");
    const long idx[N] = {static_cast<long>(i)...};
    // The first index runs fastest: its stride is 1.
    long off = idx[0] - offset_;
    assert(idx[0] >= bounds_[0].lo && idx[0] < bounds_[0].lo + bounds_[0].extent());
    for (int d = 1; d < N; ++d) {
      assert(idx[d] >= bounds_[d].lo && idx[d] < bounds_[d].lo + bounds_[d].extent());
      off += idx[d] * stride_[d];
    }
    return static_cast<std::size_t>(off);
  }

  std::vector<T> data_;
  std::array<Bounds, N> bounds_{};
  std::array<long, N> stride_{};
  long offset_ = 0;
  bool allocated_ = false;
};

}  // namespace fortio
