// The drifting bunch of the push benchmarks: n electrons of beta*gamma about
// 10 with small transverse angles, centred at z0.
#pragma once

#include <cmath>

#include "vorix/core/alloc_values.h"
#include "vorix/core/constants.h"
#include "vorix/core/input.h"
#include "vorix/core/store.h"
#include "vorix/deck/alloc.h"
#include "vorix/parallel/division.h"

namespace bench {

// A store of n electron columns, allocated as the deck reader does.
inline void alloc_drift_store(int n) {
  vorix::set_constants();
  vorix::input.n_real = 9;
  vorix::input.n_int = 5;
  vorix::input.n_part = n;
  vorix::input.z_min = -1e30;
  vorix::alloc_values.n_alloc = n;
  vorix::alloc(19);
}

// Fills columns 0 .. n-1 and divides them into the chunks of the moment
// sums, as the particle-file reader leaves a store of n particles.
inline void fill_drift_store(int n, double z0) {
  vorix::par_particle_slice(n);
  auto& v = vorix::vector;
  for (int k = 0; k < n; ++k) {
    const double f = (k % 997) / 997.0 - 0.5;
    v.pvec(1, k) = 1e-3 * f;
    v.pvec(2, k) = -1e-3 * f;
    v.pvec(3, k) = z0 + 1e-2 * f;
    v.pvec(4, k) = 1e-3 * f;
    v.pvec(5, k) = 2e-3 * f;
    v.pvec(6, k) = 10.0 + f;
    v.pvec(7, k) = 0;
    v.pvec(8, k) = -1e-6;
    v.pvec(9, k) = std::sqrt(1 + v.pvec(4, k) * v.pvec(4, k) + v.pvec(5, k) * v.pvec(5, k) +
                             v.pvec(6, k) * v.pvec(6, k));
    v.ivec(1, k) = k;
    v.ivec(2, k) = 1;
    v.ivec(3, k) = 5;
  }
}

}  // namespace bench
