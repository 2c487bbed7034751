// What the space-charge benchmarks share: the elapsed time since a start,
// Gaussian deviates of a fixed sequence, so that every run bins the same
// bunch, and the cell integrals of the ring grid's tables.
#pragma once

#include <chrono>
#include <cmath>

#include "bench_clock.h"
#include "vorix/core/alloc_values.h"
#include "vorix/core/input.h"
#include "vorix/core/spch3d.h"
#include "vorix/core/state.h"
#include "vorix/core/grid.h"
#include "vorix/core/spch.h"
#include "vorix/spch/ring_integrals.h"

namespace bench {

// Gaussian deviates by Box-Muller from a fixed linear congruential sequence.
struct Gauss {
  unsigned long long s = 12345;
  double uniform() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return ((s >> 11) + 0.5) * (1.0 / 9007199254740992.0);
  }
  double next() { return std::sqrt(-2 * std::log(uniform())) * std::cos(6.283185307179586 * uniform()); }
};

// The int_ring calls of the direct tables of one field pass on the current
// ring grid at the rest-frame cell length dzp, in the pass's order (the
// cubature's error buffer makes results depend on it): per source ring,
// every node radius at the distances (m - 1/2) dzp, m = 1 to nlong + 3, the
// own node on the end face of the half cell.  Returns the sum of the fields.
inline double ring_tables(double dzp) {
  using namespace vorix;
  const int nr = grid.nrad, nl = grid.nlong;
  double sink = 0;
  for (int i = 1; i <= nr; ++i) {
    const double r1 = spch.r_bin(i), r2 = spch.r_bin(i + 1);
    for (int k = 1; k <= nr + 2; ++k) {
      const double rk = spch.r_binc(1, k);
      for (int m = 1; m <= nl + 3; ++m) {
        double er, ez;
        if (k == i && m == 1)
          int_ring(r1, r2, 0, dzp / 2, rk, dzp / 2, er, ez);
        else
          int_ring(r1, r2, 0, dzp, rk, (m - 0.5) * dzp, er, ez);
        sink += er + ez;
      }
    }
  }
  return sink;
}

// A store of n particles and a 3D grid of nf^3 nodes (oversize 2, doubled
// FFT sizes), the blocks reset first; the caller allocates the solver's
// arrays.
inline void grid3d_store(int nf, int n) {
  using namespace vorix;
  reset_state();
  input.n_part = n;
  input.n_real = 9;
  input.n_int = 5;
  alloc_values.n_alloc = n;
  Spch3d& s = spch3d;
  s.nxf = s.nyf = s.nzf = nf;
  s.nx0 = s.ny0 = s.nz0 = 2;
  s.nx2 = s.ny2 = s.nz2 = 2 * nf;
}

}  // namespace bench
