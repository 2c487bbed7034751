/*
 * Fills in the columns of the particle store that other ranks have pushed, so that every rank ends
 * with the complete store. The blocks come from p_counts and p_displs, which par_particle_slice
 * must have set for the current store. Each array is exchanged in place by its own collective, so
 * all ranks must agree on which arrays are allocated. The vectors go first because gather_columns
 * sizes the shared counts and displs, and the list steps reuse that size.
 */
#include "vorix/parallel/gather.h"

#include <vector>

#include "vorix/core/state.h"
#include "vorix/core/store.h"
#include "vorix/parallel/parallel.h"

namespace vorix {
namespace {

struct StoreGather {
  std::vector<int> counts, displs;  // every rank's block in values
  std::vector<int> packed;          // crossover lists on the wire
};
VORIX_BLOCK(StoreGather, store_gather)

// Columns of values per column: the rank blocks scaled to elements.
template <class T>
void gather_columns(fortio::Array<T, 2>& a) {
  if (!a.allocated() || a.size() == 0) return;
  StoreGather& g = store_gather;
  const XParallel& x = x_parallel;
  const int per = static_cast<int>(a.extent(1));
  g.counts.resize(static_cast<std::size_t>(x.n_procs));
  g.displs.resize(static_cast<std::size_t>(x.n_procs));
  for (std::size_t r = 0; r < g.counts.size(); ++r) {
    // Counts and offsets are in values, not columns: with 6 values per column, a block of 336
    // columns from column 336 becomes 2016 values from offset 2016.
    g.counts[r] = x.p_counts[r] * per;
    g.displs[r] = x.p_displs[r] * per;
  }
  // Column 0 is the first column of the array (the store starts there).
  par_allgatherv_buf(par_type_of<T>(), a.data(), g.counts.data(), g.displs.data());
}

// A list has one value per column, so the rank blocks apply unscaled.
void gather_list(fortio::Array<int, 1>& a) {
  if (!a.allocated() || a.size() == 0) return;
  StoreGather& g = store_gather;
  const XParallel& x = x_parallel;
  for (std::size_t r = 0; r < g.counts.size(); ++r) {
    g.counts[r] = x.p_counts[r];
    g.displs[r] = x.p_displs[r];
  }
  par_allgatherv_buf(ParType::i4, a.data(), g.counts.data(), g.displs.data());
}

}  // namespace

void par_gather_particles(bool) {
  if (!par_divided()) return;
  Vector& v = vector;
  gather_columns(v.ivec);
  gather_columns(v.pvec);
  if (v.pvec_loc.allocated()) gather_columns(v.pvec_loc);
  Crossover& c = crossover;
  if (c.lcross.allocated() && c.lcross.size() > 0) {
    const long lo = c.lcross.lbound(1);
    const long n = static_cast<long>(c.lcross.size());
    std::vector<int>& p = store_gather.packed;
    p.resize(static_cast<std::size_t>(n));
    // ParType has no flag type, so the flags travel as 0 or 1 in 32-bit integers and are turned
    // back after the exchange.
    for (long i = 0; i < n; ++i) p[static_cast<std::size_t>(i)] = c.lcross(lo + i) ? 1 : 0;
    const XParallel& x = x_parallel;
    StoreGather& g = store_gather;
    for (std::size_t r = 0; r < g.counts.size(); ++r) {
      g.counts[r] = x.p_counts[r];
      g.displs[r] = x.p_displs[r];
    }
    par_allgatherv_buf(ParType::i4, p.data(), g.counts.data(), g.displs.data());
    for (long i = 0; i < n; ++i) c.lcross(lo + i) = p[static_cast<std::size_t>(i)] != 0;
    gather_list(c.quadrant);
    gather_list(c.quadrant2);
  }
}

}  // namespace vorix
