// The divided push of the parallel programs: 10^6 electrons in a drift,
// each process pushing its own block of store columns, with the step's
// message (the run-state flags, the chunk sums of the moments, the events), at
// the process count the benchmark is started with:
//   mpirun ... -n N par_push_bench_mpich [particles]
// In the same run the master alone pushes the whole bunch (the others wait),
// as a one-process run does, so the report gives the speed-up of the
// division directly.  Each figure is the fastest of 3 repeats of 10 steps,
// alternating, the slowest process's time of each; the report gives ns per
// particle-step and the particles each process pushes.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_clock.h"
#include "vorix/core/alloc_values.h"
#include "vorix/core/constants.h"
#include "vorix/core/input.h"
#include "vorix/core/store.h"
#include "drift_bunch.h"
#include "vorix/deck/alloc.h"
#include "vorix/parallel/division.h"
#include "vorix/parallel/parallel.h"
#include "vorix/run/bunch_loop.h"

namespace {

using namespace vorix;

constexpr int steps = 10;
constexpr int repeats = 3;
constexpr double h = 1e-3;  // ns

void fill_store(int n) { bench::fill_drift_store(n, 0.0); }

// One repeat of the steps; divided: every process its block, else the
// master the whole bunch.  Returns the slowest process's time.
double repeat(int n, bool divided) {
  par_set_divided(divided);
  par_particle_slice(n);
  fill_store(n);
  par_barrier();
  const auto t0 = std::chrono::steady_clock::now();
  if (divided || is_master()) {
    double t = 0;
    for (int s = 0; s < steps; ++s) {
      summing = Summing{};
      particle_loop(t, h);
      summing_combine();
      t += h;
    }
  }
  double seconds = bench::seconds_since(t0);
  par_set_divided(true);
  par_particle_slice(n);
  par_allreduce(ParOp::max, seconds);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  par_start(argc, argv);
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000000;
  bench::alloc_drift_store(n);

  double one = 1e300, divided = 1e300;
  for (int r = 0; r < repeats; ++r) {
    one = std::min(one, repeat(n, false));
    divided = std::min(divided, repeat(n, true));
  }
  par_set_divided(true);
  par_particle_slice(n);
  const double per = 1e9 / (static_cast<double>(n) * steps);
  if (is_master()) {
    std::printf("par_push_bench: %d particles x %d steps on %d processes: one process %.2f ns, divided %.2f ns "
                "per particle-step (x%.2f)\n  pushed per process:",
                n, steps, n_procs(), one * per, divided * per, one / divided);
    for (int c : x_parallel.p_counts) std::printf(" %d", c);
    std::printf("\n");
  }
  par_end();
  return 0;
}
