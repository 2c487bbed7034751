// Timed driver: one 3D space-charge field computation by FFT for a Gaussian
// bunch (sigma = 1 mm transverse, 2 mm long, moving with beta*gamma = 5):
// rest frame, deposit, Green's function, transforms and fields, then the
// field interpolated to every particle.  Reports the best of several runs,
// for 1e5 particles on 32^3 nodes and 1e6 on 64^3, with the split of the
// field computation over its phases and the interpolation point by point
// and in blocks of the block push (fft_field_bench 32 100000 runs one case).
// The MPI variants (fft_field_bench_mpich, _ompi) run under mpirun: the
// particles divided over the processes, a run's time the slowest process's,
// and the split of the field printed for every process.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_bunch.h"
#include "vorix/core/alloc_values.h"
#include "vorix/core/emitt.h"
#include "vorix/core/input.h"
#include "vorix/core/spch3d.h"
#include "vorix/core/state.h"
#include "vorix/core/store.h"
#include "vorix/deck/alloc.h"
#include "vorix/parallel/division.h"
#include "vorix/parallel/parallel.h"
#include "vorix/spch3d/fft.h"
#include "vorix/spch3d/fft_field.h"
#include "vorix/spch3d/interpolate.h"

namespace {

using bench::Gauss;
using bench::seconds_since;

void run_case(int nf, int n) {
  using namespace vorix;
  bench::grid3d_store(nf, n);
  Spch3d& s = spch3d;
  alloc(12);
  alloc(13);
  alloc(24);
  vector.pvec.allocate(fortio::Bounds{1, 9}, fortio::Bounds{0, n - 1});
  vector.ivec.allocate(fortio::Bounds{1, 5}, fortio::Bounds{0, n - 1});
  vector.iyvec.allocate(fortio::Bounds{1, 5});
  vector.iyvec(3) = 5;
  Gauss g;
  for (int k = 0; k < n; ++k) {
    vector.pvec(1, k) = 1e-3 * g.next();
    vector.pvec(2, k) = 1e-3 * g.next();
    vector.pvec(3, k) = 2e-3 * g.next();
    vector.pvec(6, k) = 5 + 0.01 * g.next();
    vector.pvec(8, k) = -1e-3 / n;
    vector.ivec(3, k) = 5;
  }
  par_set_divided(true);
  par_particle_slice(n);
  const int first = own_first(), last = own_last(n);
  double best_field = 1e30, best_interp = 1e30, best_block = 1e30, best_fft = 1e30;
  FftFieldSplit best_split;
  for (int rep = 0; rep < 5; ++rep) {
    fft_field_split = FftFieldSplit{};
    fft_field_split.on = true;
    auto t0 = std::chrono::steady_clock::now();
    setup_3dfield();
    double field = seconds_since(t0);
    par_allreduce(ParOp::max, field);
    if (field < best_field) best_split = fft_field_split;
    best_field = std::min(best_field, field);
    t0 = std::chrono::steady_clock::now();
    std::array<double, 6> f{};
    double sum = 0;
    for (int k = first; k <= last; ++k) {
      scgridinterpolate(vector.pvec(1, k), vector.pvec(2, k), vector.pvec(3, k), f);
      sum += f[0];
    }
    double interp = seconds_since(t0);
    par_allreduce(ParOp::max, interp);
    best_interp = std::min(best_interp, interp);
    // The same points in blocks, as the block push asks for them.
    t0 = std::chrono::steady_clock::now();
    GridBlockField out;
    for (int k = first; k <= last; k += grid_block) {
      const int m = std::min(grid_block, last + 1 - k);
      double x[grid_block], y[grid_block], z[grid_block];
      for (int j = 0; j < m; ++j) x[j] = vector.pvec(1, k + j), y[j] = vector.pvec(2, k + j), z[j] = vector.pvec(3, k + j);
      scgridinterpolate_block(m, x, y, z, out);
      sum += out.field[0][0];
    }
    double blocks = seconds_since(t0);
    par_allreduce(ParOp::max, blocks);
    best_block = std::min(best_block, blocks);
    if (sum == 12345.678) std::printf("-");
    t0 = std::chrono::steady_clock::now();
    fft3d(s.nx2, s.ny2, s.nz2, 1, s.rho, s.rhoxtr);
    best_fft = std::min(best_fft, seconds_since(t0));
  }
  if (is_master())
    std::printf("%3d^3 nodes, %8d particles: field %8.2f ms (one 3D transform %6.2f ms), interpolation %6.2f ms "
              "(%5.1f ns per particle; in blocks %6.2f ms, %5.1f ns), total %8.2f ms\n",
              nf, n, 1e3 * best_field, 1e3 * best_fft, 1e3 * best_interp, 1e9 * best_interp / n, 1e3 * best_block,
              1e9 * best_block / n, 1e3 * (best_field + best_block));
  // Every process's split of its fastest field computation, printed by the master.
  const FftFieldSplit& b = best_split;
  const double mine[5] = {b.rest_frame, b.deposit, b.green, b.transforms, b.fields};
  std::vector<double> all(5 * static_cast<std::size_t>(n_procs()));
  par_allgather_buf(ParType::r8, mine, 5, all.data());
  for (int r = 0; r < n_procs() && is_master(); ++r) {
    const double* p = all.data() + 5 * r;
    std::printf("    split of the field%s: rest frame and grid %.2f, deposit %.2f, Green's function %.2f, "
                "transforms and product %.2f, fields and map %.2f ms\n",
                n_procs() > 1 ? (", process " + std::to_string(r)).c_str() : "", 1e3 * p[0], 1e3 * p[1],
                1e3 * p[2], 1e3 * p[3], 1e3 * p[4]);
  }
  par_set_divided(false);
}

}  // namespace

int main(int argc, char** argv) {
  vorix::par_start(argc, argv);
  if (argc > 2) {
    run_case(std::atoi(argv[1]), std::atoi(argv[2]));
  } else {
    run_case(32, 100000);
    run_case(64, 1000000);
  }
  vorix::par_end();
  return 0;
}
