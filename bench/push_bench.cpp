// Timed driver: 10^6 electrons pushed through 100 time steps in a uniform
// field, each step the loop of the bunch tracking (get_data, push, put_data
// with its moment sums).  Reports particle-steps per second.  The particle
// count can be lowered for a quick run: push_bench 20000.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "vorix/core/alloc_values.h"
#include "vorix/core/contrl.h"
#include "vorix/core/input.h"
#include "vorix/deck/alloc.h"
#include "vorix/run/force.h"
#include "vorix/run/push.h"
#include "vorix/core/constants.h"
#include "vorix/core/store.h"

int main(int argc, char** argv) {
  using namespace vorix;
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000000;
  const int steps = 100;
  const double h = 1e-3;  // ns

  set_constants();
  input.n_real = 9;
  input.n_int = 5;
  alloc_values.n_alloc = n;
  alloc(19);
  auto& v = vector;
  for (int k = 0; k < n; ++k) {
    const double f = (k % 997) / 997.0 - 0.5;
    v.pvec(1, k) = 1e-3 * f;
    v.pvec(2, k) = -1e-3 * f;
    v.pvec(3, k) = 1e-2 * f;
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
  input.n_part = n;

  // A uniform accelerating field with a longitudinal magnetic field, given
  // through the uniform-field hook of the force summation.
  test_field.on = true;
  test_field.ez = -1e7;
  test_field.cbz = 0.1 * 299792458.0;

  using clock = std::chrono::steady_clock;
  const auto t0 = clock::now();
  for (int s = 0; s < steps; ++s) {
    summing = Summing{};
    for (int k = 0; k < n; ++k) {
      get_data(k, v.yvec, v.iyvec, true);
      push(h);
      put_data(k, v.yvec, v.iyvec, h);
    }
    v.t_run += h;
  }
  const double dt = std::chrono::duration<double>(clock::now() - t0).count();

  const double rate = static_cast<double>(n) * steps / dt;
  std::printf("push_bench: %d particles x %d steps in %.3f s: %.4g particle-steps/s\n", n, steps,
              dt, rate);
  std::printf("  mean z after tracking %.9f m, summed particles of the last step %d\n",
              summing.sum_z / summing.sum_w + summing.z_ofs, summing.n_sum);
  return 0;
}
