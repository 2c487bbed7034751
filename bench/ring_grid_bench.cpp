// Timed driver: the ring grid of the cylindrical space-charge solver for a
// Gaussian bunch (sigma_r = 1 mm, sigma_z = 2 mm, 1e5 particles, NRAD = 16,
// NLONG_IN = 32).  Times setup_field (extent, rings, cells and the binning of
// every particle) and then the cell integrals a field computation asks for:
// per source ring, every node radius at the distances (m - 1/2) dz' of the
// cells, m = 1 to nlong + 3, with the half self-cell, in that order (the
// cubature's error buffer makes the results depend on it), at gamma = 1 and
// gamma = 5, with the rule's points one by one and on the lanes.  Reports the calls per method, the integrand evaluations and
// the times per call and per evaluation, beside the bare integrand.
// The particle count can be lowered: ring_grid_bench 20000.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "bench_bunch.h"
#include "vorix/core/emitt.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/push_lanes.h"
#include "vorix/core/ring_cubature.h"
#include "vorix/core/spch.h"
#include "vorix/core/state.h"
#include "vorix/core/store.h"
#include "vorix/deck/alloc.h"
#include "vorix/spch/ring_green.h"
#include "vorix/spch/ring_integrals.h"
#include "vorix/spch/setup_field.h"

using bench::Gauss;
using bench::seconds_since;

int main(int argc, char** argv) {
  using namespace vorix;
  const int n = argc > 1 ? std::max(6, std::atoi(argv[1])) : 100000;
  reset_state();
  grid.nrad = 16;
  grid.nlong_in = 32;
  grid.cell_var = 2;
  alloc(9);
  input.n_part = n;
  input.n_real = 9;
  input.n_int = 5;
  vector.pvec.allocate({1, 9}, {0, n - 1});
  vector.ivec.allocate({1, 5}, {0, n - 1});
  Gauss g;
  double sx = 0, sy = 0, sz = 0;
  for (int k = 0; k < n; ++k) {
    const double x = 1e-3 * g.next(), y = 1e-3 * g.next(), z = 2e-3 * g.next();
    const double v[] = {x, y, z, 0, 0, 1, 0, -1.0 / n, std::sqrt(2.0)};
    for (int i = 1; i <= 9; ++i) vector.pvec(i, k) = v[i - 1];
    vector.ivec(3, k) = 5;
    sx += x, sy += y, sz += z;
  }
  emitt.xmean(0) = sx / n;
  emitt.ymean(0) = sy / n;
  emitt.zmean(0) = sz / n;

  const int rounds = 20;
  auto t0 = std::chrono::steady_clock::now();
  for (int k = 0; k < rounds; ++k) setup_field();
  const double t_setup = seconds_since(t0) / rounds;
  std::printf("setup_field (extent, grid, binning), hints 0, %d particles: %.3f ms, %.1f ns per particle\n", n,
              1e3 * t_setup, 1e9 * t_setup / n);
  // The field interpolation leaves each particle's ring and cell as hints;
  // with them the searches take no step.
  for (int k = 0; k < n; ++k) {
    const double dx = vector.pvec(1, k) - emitt.xmean(0), dy = vector.pvec(2, k) - emitt.ymean(0);
    const double r = std::sqrt(dx * dx + dy * dy), zeta = vector.pvec(3, k) - emitt.zmean(0);
    int i = 1, j = 1;
    while (i < grid.nrad && spch.r_bin(i + 1) <= r) ++i;
    while (j < grid.nlong && spch.z_bin(j + 1) <= zeta) ++j;
    vector.ivec(4, k) = i;
    vector.ivec(5, k) = j;
  }
  t0 = std::chrono::steady_clock::now();
  for (int k = 0; k < rounds; ++k) setup_field();
  const double t_hinted = seconds_since(t0) / rounds;
  std::printf("the same with the particles' cells as hints: %.3f ms, %.1f ns per particle\n",
              1e3 * t_hinted, 1e9 * t_hinted / n);
  std::printf("grid: r_max %.4g mm, %d cells of %.4g mm\n", 1e3 * grid.r_max, grid.nlong,
              1e3 * (spch.z_bin(2) - spch.z_bin(1)));

  for (double gam : {1.0, 5.0}) {
    const int nr = grid.nrad, nl = grid.nlong;
    const double dzp = gam * (spch.z_bin(2) - spch.z_bin(1));
    const long calls = static_cast<long>(nr) * (nr + 2) * (nl + 3);
    double plain_sink = 0;
    // The rule's points one call at a time, then side by side on the lanes.
    for (const LaneIsa isa : {LaneIsa::none, widest_lane_isa()}) {
      push_lanes.isa = isa;
      ring_cubature.relerr.fill(0.0);
      ring_integral_counts = RingIntegralCounts{};
      t0 = std::chrono::steady_clock::now();
      const double sink = bench::ring_tables(dzp);
      const double t = seconds_since(t0);
      const auto& c = ring_integral_counts;
      if (isa == LaneIsa::none) plain_sink = sink;
      std::printf("\ngamma %.0f, %s: %ld int_ring calls in %.3f ms, %.1f us per call (checksum %.17g%s)\n", gam,
                  isa == LaneIsa::none ? "rule points one by one" : "rule points on lanes", calls, 1e3 * t,
                  1e6 * t / calls, sink, isa == LaneIsa::none ? "" : sink == plain_sink ? ", the same" : ", DIFFERS");
      std::printf("  far ring %ld, Gauss-Legendre %ld, adaptive A %ld, B %ld, C %ld, midplane hole %ld, "
                  "midplane long %ld\n",
                  c.far_ring, c.gauss_legendre, c.adaptive_a, c.adaptive_b, c.adaptive_c, c.midplane_hole,
                  c.midplane_long);
      std::printf("  cubatures %ld, integrand evaluations %ld, stopped by a limit %ld\n", c.cubatures,
                  c.evaluations, c.limit_stops);
      if (c.evaluations > 0)
        std::printf("  %.1f ns per integrand evaluation (all of the time over the cubature's evaluations)\n",
                    1e9 * t / c.evaluations);
    }
  }

  // The bare integrand over a spread of source points.
  const long evals = 20000000;
  double sink = 0;
  t0 = std::chrono::steady_clock::now();
  for (long k = 0; k < evals; ++k) {
    const double p[2] = {1e-3 + 1e-10 * (k & 1023), 1e-4 * (k & 63)};
    double f = 0;
    greensfctn(1 + (k & 1), p, 1.5e-3, 2e-3, f);
    sink += f;
  }
  const double tb = seconds_since(t0);
  std::printf("\nbare integrand: %.1f ns per evaluation (checksum %.6e)\n", 1e9 * tb / evals, sink);
  return 0;
}
