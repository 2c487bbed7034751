#include "vorix/parallel/projection.h"

#include <vector>

#include "vorix/core/store.h"
#include "vorix/parallel/parallel.h"
#include "vorix/wake/binning.h"
#include "vorix/wake/wake_kick.h"

namespace vorix {

void par_particle_projection(const std::array<double, 12>& t, int n, int& na, fortio::Array<double, 2>& ypw,
                             fortio::Array<double, 1>& q, fortio::Array<int, 1>& idx) {
  if (!par_divided()) {
    particle_projection(t, n, na, ypw, q, idx);
    return;
  }
  // Every rank's count of particles of status 0 and above (a) and of the
  // others (b) in its block.
  const int lo = own_first(), hi = own_last(n);
  std::int32_t own[2] = {0, 0};
  for (int c = lo; c <= hi; ++c) ++own[vector.ivec(3, c) >= 0 ? 0 : 1];
  const std::size_t np = static_cast<std::size_t>(n_procs());
  std::vector<std::int32_t> pairs(2 * np);
  par_allgather_buf(ParType::i4, own, 2, pairs.data());

  // The front rows of the ranks follow one another in rank order; the back
  // rows hold the last rank's first, each block in descending column order,
  // as one walk over the whole store places them.
  std::vector<int> a_counts(np), a_displs(np), b_counts(np), b_displs(np);
  int total_a = 0;
  for (std::size_t r = 0; r < np; ++r) {
    a_counts[r] = pairs[2 * r];
    a_displs[r] = total_a;
    total_a += a_counts[r];
  }
  int at = total_a;
  for (std::size_t r = np; r-- > 0;) {
    b_counts[r] = pairs[2 * r + 1];
    b_displs[r] = at;
    at += b_counts[r];
  }
  const std::size_t me = static_cast<std::size_t>(my_rank());
  project_columns(t, lo, hi, a_displs[me], b_displs[me] + b_counts[me], ypw, q, idx);

  double* columns[] = {&ypw(1, 1), &ypw(1, 2), &ypw(1, 3), &q(1)};
  for (double* c : columns) {
    par_allgatherv_buf(ParType::r8, c, a_counts.data(), a_displs.data());
    if (at > total_a) par_allgatherv_buf(ParType::r8, c, b_counts.data(), b_displs.data());
  }
  par_allgatherv_buf(ParType::i4, &idx(1), a_counts.data(), a_displs.data());
  if (at > total_a) par_allgatherv_buf(ParType::i4, &idx(1), b_counts.data(), b_displs.data());
  na = total_a;
  sort_rows(na, n, ypw, q, idx);
}

}  // namespace vorix
