/*
 * Accumulates partial sums per chunk and combines them in one fixed order, since floating-point
 * addition depends on order. start() fixes the chunk layout and must precede add(). The partials
 * then reach all_ either through total(), which gathers them itself, or through put() and take(),
 * which use a shared message. Both routes end in sum_chunks().
 */
#include "vorix/parallel/chunk_sums.h"

#include <algorithm>

#include "vorix/parallel/division.h"
#include "vorix/parallel/step_message.h"

namespace vorix {

void ChunkSumsCore::start(int n) {
  const XParallel& x = x_parallel;
  if (par_divided()) {
    shift_ = x.chunk_shift;
    n_chunks_ = x.n_chunks;
    first_ = x.chunk_first;
    chunks_ = x.chunk_end - x.chunk_first;
  } else {
    const int c = par_chunk_size(n);
    shift_ = 0;
    while ((1 << shift_) < c) ++shift_;
    // Rounds up: n = 10 with c = 4 gives 3 chunks.
    n_chunks_ = (n + c - 1) / c;
    first_ = 0;
    chunks_ = n_chunks_;
  }
  const std::size_t size = static_cast<std::size_t>(chunks_ * width_);
  if (partials_.size() < size) partials_.resize(size);
  // partials_ may be longer after a larger store, so only the part in use is cleared.
  std::fill(partials_.begin(), partials_.begin() + static_cast<long>(size), 0.0);
}

// Adds the partials of every chunk (all_) in chunk order.
void ChunkSumsCore::sum_chunks(double* t) const {
  for (int k = 0; k < width_; ++k) t[k] = 0.0;
  for (int c = 0; c < n_chunks_; ++c) {
    const double* p = &all_[static_cast<std::size_t>(c * width_)];
    for (int k = 0; k < width_; ++k) t[k] += p[k];
  }
}

void ChunkSumsCore::total(double* t) {
  const XParallel& x = x_parallel;
  const std::size_t n = static_cast<std::size_t>(n_chunks_ * width_);
  if (all_.size() < n) all_.resize(n);
  if (!par_divided()) {
    std::copy(partials_.begin(), partials_.begin() + static_cast<long>(n), all_.begin());
    sum_chunks(t);
    return;
  }
  const std::size_t np = static_cast<std::size_t>(x.n_procs);
  counts_.resize(np);
  displs_.resize(np);
  for (std::size_t r = 0; r < np; ++r) {
    counts_[r] = x.c_counts[r] * width_;
    displs_[r] = x.c_displs[r] * width_;
  }
  // The gather gets no separate send buffer, so the own partials must already lie at their place
  // in all_.
  std::copy(partials_.begin(), partials_.begin() + chunks_ * width_,
            all_.begin() + first_ * width_);
  par_allgatherv_buf(ParType::r8, all_.data(), counts_.data(), displs_.data());
  sum_chunks(t);
}

void ChunkSumsCore::put(StepMessage& m) const { m.put(partials_.data(), chunks_ * width_); }

void ChunkSumsCore::take(StepMessage& m, double* t) {
  const XParallel& x = x_parallel;
  const std::size_t n = static_cast<std::size_t>(n_chunks_ * width_);
  if (all_.size() < n) all_.resize(n);
  if (m.ranks() == 1) {
    // This process's own partials: every chunk in replicated mode.
    m.reader(0).get(all_.data(), chunks_ * width_);
  } else {
    for (int r = 0; r < m.ranks(); ++r) {
      const std::size_t s = static_cast<std::size_t>(r);
      // Counts and displacements are in chunks, hence the factor width_; placing by displacement
      // gives the chunk order that sum_chunks() needs.
      m.reader(r).get(all_.data() + x.c_displs[s] * width_, x.c_counts[s] * width_);
    }
  }
  sum_chunks(t);
}

}  // namespace vorix
