// Sums over particles whose bits do not depend on the number of processes.
//
// Each value is accumulated per chunk of store columns (parallel/division.h),
// in the caller's order within the chunk; each process holds the partials
// of its own chunks.  total() exchanges the partials (one all-gather when
// the work is divided) and adds them in chunk order on every process.  So
// every process, any process count, either MPI library and the serial
// program all get the same bits; with at most 256 columns a chunk is one
// column and the total is the plain column-order sum.
//
//   ChunkSums<3> s;
//   s.start(n);
//   for (int j = own_first(); j <= own_last(n); ++j) s.add(j, {w, w * x, w * x * x});
//   const auto [sw, swx, swxx] = s.total();
#pragma once

#include <array>
#include <vector>

#include "vorix/parallel/parallel.h"

namespace vorix {

class StepMessage;

// The sums of `width` values per particle.
class ChunkSumsCore {
 public:
  explicit ChunkSumsCore(int width = 0) : width_(width) {}
  // Another number of values per particle; takes effect at the next start.
  void set_width(int width) { width_ = width; }
  // Clears the partials for a store of n columns (in divided mode the
  // divided store, x_parallel.n_part); the storage grows only with the store.
  void start(int n);
  // Adds the values v[0..width) of the particle in column j (an own column).
  void add(int j, const double* v) {
    double* p = &partials_[static_cast<std::size_t>(((j >> shift_) - first_) * width_)];
    for (int k = 0; k < width_; ++k) p[k] += v[k];
  }
  // The totals, in t[0..width); collective when the work is divided.
  void total(double* t);
  // The own partials as one section of a merged message, and the totals
  // from the exchanged message (every rank's section, in rank order).
  void put(StepMessage& m) const;
  void take(StepMessage& m, double* t);
  int width() const { return width_; }
  // Columns per chunk since the last start; the own columns begin on a
  // chunk boundary.
  int columns() const { return 1 << shift_; }

 private:
  void sum_chunks(double* t) const;
  int width_;
  int shift_ = 0;     // log2 of the columns per chunk
  int n_chunks_ = 0;  // chunks of the store
  int first_ = 0;     // first own chunk
  int chunks_ = 0;    // own chunks
  std::vector<double> partials_;  // own chunks
  std::vector<double> all_;       // every chunk's partials, chunk order
  std::vector<int> counts_, displs_;
};

template <int N>
class ChunkSums : public ChunkSumsCore {
 public:
  ChunkSums() : ChunkSumsCore(N) {}
  void add(int j, const std::array<double, N>& v) { ChunkSumsCore::add(j, v.data()); }
  std::array<double, N> total() {
    std::array<double, N> t{};
    ChunkSumsCore::total(t.data());
    return t;
  }
  std::array<double, N> take(StepMessage& m) {
    std::array<double, N> t{};
    ChunkSumsCore::take(m, t.data());
    return t;
  }
};

}  // namespace vorix
