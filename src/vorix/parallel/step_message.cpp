/*
 * Gives every process the buffers of all ranks, with one reader per rank in rank order. Normally a
 * single gather of equal slots is enough; a second exchange follows only if some buffer is longer
 * than the slot.
 */
#include "vorix/parallel/step_message.h"

#include <algorithm>
#include <cmath>

#include "vorix/parallel/parallel.h"

namespace vorix {

void StepMessage::exchange() {
  readers_.clear();
  // Undivided work needs no communication: the one reader covers this process's own buffer.
  if (!par_divided()) {
    readers_.emplace_back(own_.data(), static_cast<int>(own_.size()));
    return;
  }
  const int np = n_procs();
  const int me = my_rank();
  // One extra number per slot holds the length.
  const std::size_t slot = static_cast<std::size_t>(cap_) + 1;
  gathered_.resize(slot * static_cast<std::size_t>(np));
  // This rank's slot: its length, then as much of the buffer as fits.
  double* mine = &gathered_[slot * static_cast<std::size_t>(me)];
  const int len = static_cast<int>(own_.size());
  const int head = std::min(len, cap_);
  // The full length is sent even if the data are cut, so every rank learns of an overflow.
  mine[0] = len;
  std::copy(own_.begin(), own_.begin() + head, mine + 1);
  par_allgather_buf(ParType::r8, mine, static_cast<int>(slot), gathered_.data());

  lens_.resize(static_cast<std::size_t>(np));
  int longest = 0;
  for (int r = 0; r < np; ++r) {
    lens_[static_cast<std::size_t>(r)] = static_cast<int>(gathered_[slot * static_cast<std::size_t>(r)]);
    longest = std::max(longest, lens_[static_cast<std::size_t>(r)]);
  }
  if (longest <= cap_) {
    for (int r = 0; r < np; ++r)
      readers_.emplace_back(&gathered_[slot * static_cast<std::size_t>(r) + 1], lens_[static_cast<std::size_t>(r)]);
    return;
  }
  // Some buffer did not fit: exchange the overflows, join each rank's head
  // and tail, and widen the slot on every process alike.
  counts_.resize(static_cast<std::size_t>(np));
  displs_.resize(static_cast<std::size_t>(np));
  int total = 0;
  for (int r = 0; r < np; ++r) {
    // With a capacity of 64, lengths 10 and 70 give overflows of 0 and 6.
    counts_[static_cast<std::size_t>(r)] = std::max(lens_[static_cast<std::size_t>(r)] - cap_, 0);
    displs_[static_cast<std::size_t>(r)] = total;
    total += counts_[static_cast<std::size_t>(r)];
  }
  tails_.resize(static_cast<std::size_t>(total));
  std::copy(own_.begin() + head, own_.end(), tails_.begin() + displs_[static_cast<std::size_t>(me)]);
  par_allgatherv_buf(ParType::r8, tails_.data(), counts_.data(), displs_.data());
  merged_.clear();
  std::vector<int> start(static_cast<std::size_t>(np));
  for (int r = 0; r < np; ++r) {
    const std::size_t s = static_cast<std::size_t>(r);
    // Offsets are kept instead of pointers, because merged_ may move while it grows.
    start[s] = static_cast<int>(merged_.size());
    const double* h = &gathered_[slot * s + 1];
    merged_.insert(merged_.end(), h, h + std::min(lens_[s], cap_));
    merged_.insert(merged_.end(), tails_.begin() + displs_[s], tails_.begin() + displs_[s] + counts_[s]);
  }
  for (int r = 0; r < np; ++r)
    readers_.emplace_back(merged_.data() + start[static_cast<std::size_t>(r)], lens_[static_cast<std::size_t>(r)]);
  // All ranks computed the same longest length, so their slot sizes still agree in the next
  // exchange.
  cap_ = longest;
}

}  // namespace vorix
