// Timed driver: one 3D space-charge field computation by the multigrid
// solver for the Gaussian bunch of fft_field_bench (sigma = 1 mm transverse,
// 2 mm long, beta*gamma = 5, 1e5 particles, 32^3 nodes, open faces): extents,
// deposit, solve, differences, then the field interpolated to every
// particle, for each "SOLVER", each solve starting from the previous one as
// in tracking; the FFT computation of the same bunch beside it.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "bench_bunch.h"
#include "vorix/core/alloc_values.h"
#include "vorix/core/emitt.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/mg_fields.h"
#include "vorix/core/spch3d.h"
#include "vorix/core/state.h"
#include "vorix/core/store.h"
#include "vorix/deck/alloc.h"
#include "vorix/spch3d/fft_field.h"
#include "vorix/spch3d/interpolate.h"
#include "vorix/spch3d/multigrid_field.h"

namespace {

using bench::Gauss;
using bench::seconds_since;

void setup(int nf, int n, bool fft) {
  using namespace vorix;
  bench::grid3d_store(nf, n);
  grid.cell_var = 2;
  MgFields& m = mg_fields;
  m.n_mg_nodes = (2 * nf + 1) * (2 * nf + 1) * (2 * nf + 1);
  m.n_mg_lines = 3 * (2 * nf + 1);
  m.mg_error = 0.01;
  // The FFT and the multigrid work arrays are never allocated together.
  alloc(12);
  if (fft) {
    alloc(13);
    alloc(24);
  } else {
    alloc(14);
  }
  if (!fft)
    for (auto* a : {&m.mg_work, &m.mg_inner, &m.mg_phi, &m.mg_rho, &m.mg_lines}) a->fill(0);
  vector.pvec.allocate(fortio::Bounds{1, 9}, fortio::Bounds{0, n - 1});
  vector.ivec.allocate(fortio::Bounds{1, 5}, fortio::Bounds{0, n - 1});
  vector.iyvec.allocate(fortio::Bounds{1, 5});
  vector.iyvec(3) = 5;
  Gauss g;
  for (int k = 0; k < n; ++k) {
    vector.pvec(1, k) = 1e-3 * g.next();
    vector.pvec(2, k) = 1e-3 * g.next();
    vector.pvec(3, k) = 2e-3 * g.next();
    vector.pvec(6, k) = 5;
    vector.pvec(8, k) = -1e-3 / n;
    vector.ivec(3, k) = 5;
  }
  emitt.gam_mean = std::sqrt(26.0);
  emitt.beta_mean = 5 / std::sqrt(26.0);
  emitt.sigx(0) = emitt.sigy(0) = emitt.sigr = 1e-3;
  emitt.sigz(0) = 2e-3;
  emitt.qsum(0) = -1e-3;
}

double interpolate_all(int n) {
  std::array<double, 6> f{};
  double sum = 0;
  for (int k = 0; k < n; ++k) {
    vorix::scgridinterpolate(vorix::vector.pvec(1, k), vorix::vector.pvec(2, k), vorix::vector.pvec(3, k), f);
    sum += f[0];
  }
  return sum;
}

void run_case(int nf, int n) {
  using namespace vorix;
  const char* names[4] = {"MG", "MGCG", "CG", "SOR"};
  for (int solver = 0; solver < 4; ++solver) {
    setup(nf, n, false);
    mg_fields.solver_code = solver;
    setup_3dfield_mg();  // the cold first solve
    double best = 1e30;
    for (int rep = 0; rep < 5; ++rep) {
      // A slightly changed bunch, as from one step to the next.
      for (int k = 0; k < n; ++k) vector.pvec(3, k) *= 1.001;
      const auto t0 = std::chrono::steady_clock::now();
      setup_3dfield_mg();
      const double sum = interpolate_all(n);
      best = std::min(best, seconds_since(t0));
      if (sum == 12345.678) std::printf("-");
    }
    std::printf("%3d^3 nodes, %8d particles: multigrid %-4s field and interpolation %8.2f ms\n", nf, n, names[solver],
                1e3 * best);
  }
  setup(nf, n, true);
  double best = 1e30;
  for (int rep = 0; rep < 5; ++rep) {
    const auto t0 = std::chrono::steady_clock::now();
    setup_3dfield();
    const double sum = interpolate_all(n);
    best = std::min(best, seconds_since(t0));
    if (sum == 12345.678) std::printf("-");
  }
  std::printf("%3d^3 nodes, %8d particles: FFT field and interpolation %8.2f ms\n", nf, n, 1e3 * best);
}

}  // namespace

int main() {
  run_case(32, 100000);
  return 0;
}
