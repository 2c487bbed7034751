// The parts of the layer that both implementations share: the list
// all-gathers, the flag combination and the set-up, built on the buffer
// calls of the implementation linked in.
#include <algorithm>
#include <array>
#include <cstring>

#include "vorix/core/contrl.h"
#include "vorix/core/grid.h"
#include "vorix/parallel/parallel.h"
#include "vorix/parallel/step_message.h"
#include "vorix/spch/ring_tables.h"

namespace vorix {
namespace {

struct ListGather {
  std::vector<int> counts, displs;
};

// Exchanges the list lengths, moves this rank's n entries to their place in
// the assembled list and gathers exactly the N entries; returns N.
template <class T>
int allgather_list(int n, T* a, bool lshift) {
  if (!par_divided()) return n;
  static_assert(sizeof(T) == 4 || sizeof(T) == 8);
  const std::size_t np = static_cast<std::size_t>(n_procs());
  ListGather g{std::vector<int>(np), std::vector<int>(np)};
  par_allgather_buf(ParType::i4, &n, 1, g.counts.data());
  int total = 0;
  for (std::size_t r = 0; r < np; ++r) {
    g.displs[r] = total;
    total += g.counts[r];
  }
  const int shift = g.displs[static_cast<std::size_t>(my_rank())];
  if constexpr (std::is_same_v<T, std::int32_t>) {
    if (lshift)
      for (int i = 0; i < n; ++i) a[i] += shift;
  }
  std::memmove(a + shift, a, static_cast<std::size_t>(n) * sizeof(T));
  par_allgatherv_buf(par_type_of<T>(), a, g.counts.data(), g.displs.data());
  return total;
}

}  // namespace

int par_allgather_int_1d(int n, std::int32_t* a, bool lshift) { return allgather_list(n, a, lshift); }
int par_allgather_r8_1d(int n, double* a, bool lshift) { return allgather_list(n, a, lshift); }

namespace {
// The run-state flags that one process's particles can set.
std::array<bool*, 5> run_flags() {
  return {&contrl.l_new_field, &contrl.l_emission, &contrl.l_secondary, &contrl.l_quit, &grid.l_bunch_changed};
}
// The flag that one process's particle can clear: every particle has passed
// the local-emittance plane.
bool& all_across() { return contrl.l_loc_all; }
}  // namespace

void par_put_flags(StepMessage& m) {
  for (bool* f : run_flags()) m.put_int(*f ? 1 : 0);
  m.put_int(all_across() ? 1 : 0);
}

void par_take_flags(StepMessage& m) {
  std::array<bool, 5> any{};
  bool all = true;
  for (int r = 0; r < m.ranks(); ++r) {
    StepMessage::Reader& rd = m.reader(r);
    for (bool& a : any) a = rd.get_int() != 0 || a;
    all = rd.get_int() != 0 && all;
  }
  const auto flags = run_flags();
  for (std::size_t i = 0; i < flags.size(); ++i) *flags[i] = any[i];
  all_across() = all;
}

void par_or_flags() {
  if (!par_mode()) return;
  const auto flags = run_flags();
  // The sixth counts the processes that cleared the all-across flag.
  std::int32_t b[6];
  for (int i = 0; i < 5; ++i) b[i] = *flags[i] ? 1 : 0;
  b[5] = all_across() ? 0 : 1;
  par_allreduce_buf(ParOp::sum, ParType::i4, b, 6);
  for (int i = 0; i < 5; ++i) *flags[i] = b[i] > 0;
  all_across() = b[5] == 0;
}

void par_setup(int nrad, int nlong, bool lcyl) {
  XParallel& x = x_parallel;
  if (!x.counts_allocated) {
    const std::size_t np = static_cast<std::size_t>(std::max(x.n_procs, 0));
    x.p_counts.assign(np, 0);
    x.p_displs.assign(np, 0);
    x.counts_allocated = true;
  }
  if (lcyl) par_ring_setup(nrad, nlong);
}

}  // namespace vorix
