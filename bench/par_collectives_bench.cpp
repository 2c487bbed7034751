// The collectives of one time step of the parallel tracker, at the process
// count the benchmark is started with (mpirun ... -n N par_collectives_bench_mpich):
// an all-reduce of 13 doubles (the running sums of the beam monitor), the
// all-gather of the chunk partials of 13 sums (256 chunks, 26 kB in all),
// and the exact reduction of a 64^3 charge grid of 128-bit cells.  Each
// figure is the minimum over 20 repeats of the mean of 10 calls, the
// slowest process's time of each repeat.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>

#include "bench_clock.h"
#include "vorix/parallel/chunk_sums.h"
#include "vorix/parallel/division.h"
#include "vorix/parallel/exact_sum.h"
#include "vorix/parallel/parallel.h"

namespace {

double time_op(const std::function<void()>& op) {
  double best = 1e30;
  for (int repeat = 0; repeat < 20; ++repeat) {
    vorix::par_barrier();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) op();
    double t = bench::seconds_since(t0) / 10;
    vorix::par_allreduce(vorix::ParOp::max, t);
    best = std::min(best, t);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vorix;
  par_start(argc, argv);
  // 256 chunks of 256 particles.
  par_set_divided(true);
  par_particle_slice(65536);

  std::array<double, 13> sums{};
  const double t_reduce = time_op([&] {
    for (int k = 0; k < 13; ++k) sums[static_cast<std::size_t>(k)] = my_rank() + k;
    auto& s = sums;
    par_allreduce(ParOp::sum, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9], s[10], s[11], s[12]);
  });

  ChunkSums<13> chunks;
  const double t_gather = time_op([&] {
    chunks.start(65536);
    for (int j = x_parallel.i_first; j <= x_parallel.i_last; j += 97) chunks.add(j, sums);
    sums = chunks.total();
  });

  const long cells = 64L * 64 * 64;
  ExactGrid grid;
  grid.resize(cells);
  grid.start(1e-15);
  for (long c = my_rank(); c < cells; c += n_procs()) grid.add(c, 1e-16 * static_cast<double>(c % 7 + 1));
  const double t_grid = time_op([&] { grid.reduce(); });

  if (is_master())
    std::printf("%d processes: all-reduce of 13 doubles %.2f us, chunk all-gather (256 x 13) %.2f us, "
                "exact 64^3 grid reduction %.3f ms\n",
                n_procs(), t_reduce * 1e6, t_gather * 1e6, t_grid * 1e3);
  par_end();
  return 0;
}
