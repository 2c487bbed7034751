// The shared snapshot file of the parallel programs: a "HIGH_RES" text
// snapshot of 10^6 particles written by every process into one file (each
// formatting its own block) against the serial writer on the master alone,
// in the same run, at the process count the benchmark is started with:
//   mpirun ... -n N par_snapshot_bench_mpich [particles] [binary]
// Each figure is the fastest of 3 alternating repeats, the slowest process's
// time of each.  The files go to the working directory and are removed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_clock.h"
#include "drift_bunch.h"
#include "vorix/core/alloc_values.h"
#include "vorix/core/constants.h"
#include "vorix/core/contrl.h"
#include "vorix/core/fnames.h"
#include "vorix/core/input.h"
#include "vorix/deck/alloc.h"
#include "vorix/diag/output_files.h"
#include "vorix/diag/phase_space.h"
#include "vorix/parallel/division.h"
#include "vorix/parallel/parallel.h"
#include "vorix/parallel/snapshot.h"

namespace {

using namespace vorix;

constexpr int repeats = 3;

// One snapshot; shared: every process its block, else the serial writer on
// the master.  Returns the slowest process's time.
double repeat(int n, bool shared) {
  par_set_divided(shared);
  par_particle_slice(n);
  par_barrier();
  const auto t0 = std::chrono::steady_clock::now();
  if (shared) par_save_phase_space("0002", true);
  else save_phase_space("0001", true);
  double seconds = bench::seconds_since(t0);
  par_allreduce(ParOp::max, seconds);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  par_start(argc, argv);
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000000;
  bench::alloc_drift_store(n);
  bench::fill_drift_store(n, 0.5);
  fnames.base_name = "snapbench";
  fnames.base_name.resize(80, ' ');
  fnames.run_text = run_number_text(1);
  contrl.binary = argc > 2 && std::string(argv[2]) == "binary";
  fnames.fmt_part = contrl.binary ? "(1P,8E12.4,2I4)" : "(1P,8E20.12,2I4)";

  double serial = 1e300, shared = 1e300;
  for (int r = 0; r < repeats; ++r) {
    serial = std::min(serial, repeat(n, false));
    shared = std::min(shared, repeat(n, true));
  }
  if (is_master()) {
    const bool same = std::filesystem::file_size("snapbench.0001.001") == std::filesystem::file_size("snapbench.0002.001");
    std::printf("par_snapshot_bench: %d particles, %s, %d processes: serial writer %.3f s, shared file %.3f s "
                "(x%.2f; goal %.3f s)%s\n",
                n, contrl.binary ? "binary" : "HIGH_RES text", n_procs(), serial, shared, serial / shared,
                1.3 * serial / n_procs(), same ? "" : ", FILE SIZES DIFFER");
    std::filesystem::remove("snapbench.0001.001");
    std::filesystem::remove("snapbench.0002.001");
  }
  par_end();
  return 0;
}
