// Timed driver: a bunch off axis in a 3D RF field map cavity at 1.3 GHz
// whose six component files hold a pillbox-like mode on 41 x 41 x 401 nodes
// (x, y from -2 cm to 2 cm, z over 0.2 m).  Reports
//  - ns per three_dim call for the particles of the bunch taken one after
//    another, four calls per particle at the four stage times of a step (the
//    remembered cells make the search short);
//  - ns per getem call on the same points (the cavity search in front);
//  - the time of one bunch step in the map cavity (get_data, push,
//    put_data) against the same bunch's drift step without fields, as the
//    cavity benchmark measures it.
// Each figure is the minimum of several repeats.  The particle count can be
// lowered for a quick run: field_map_bench 20000.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vorix/core/alloc_values.h"
#include "vorix/core/cavity.h"
#include "vorix/core/constants.h"
#include "vorix/core/contrl.h"
#include "vorix/core/input.h"
#include "vorix/core/stop.h"
#include "vorix/core/store.h"
#include "vorix/deck/alloc.h"
#include "vorix/deck/defaults.h"
#include "vorix/deck/element_setup.h"
#include "vorix/fields/cavity.h"
#include "vorix/fields/field_map.h"
#include "vorix/run/push.h"
#include "cavity_bunch.h"

namespace {

using vorix::cavity_bench::clock_type;
using vorix::cavity_bench::seconds_since;
}  // namespace

int main(int argc, char** argv) {
  using namespace vorix;
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200000;
  const int steps = 20, repeats = 5;
  const double h = 1e-3;  // ns

  cavity_bench::set_up_map_cavity();
  cavity_bench::make_bunch(n);
  auto& v = vector;

  // 1. three_dim alone, then getem, four stage times per particle.
  double best_map = 1e30, best_call = 1e30, check = 0;
  for (int r = 0; r < repeats; ++r) {
    const auto t0 = clock_type::now();
    for (int s = 0; s < steps; ++s) {
      const double t = s * h;
      for (int k = 0; k < n; ++k) {
        for (const double ts : {t, t + h / 2, t + h / 2, t + h}) {
          double ex, ey, ez, bx, by, bz;
          int j = 1;
          three_dim(v.pvec(1, k), v.pvec(2, k), v.pvec(3, k), ex, ey, ez, bx, by, bz, ts, j);
          check += ez + by;
        }
      }
    }
    best_map = std::min(best_map, seconds_since(t0) / (4.0 * n * steps));
  }
  for (int r = 0; r < repeats; ++r) {
    const auto t0 = clock_type::now();
    for (int s = 0; s < steps; ++s) {
      const double t = s * h;
      for (int k = 0; k < n; ++k) {
        for (const double ts : {t, t + h / 2, t + h / 2, t + h}) {
          double ex, ey, ez, bx, by, bz;
          int j;
          getem(v.pvec(1, k), v.pvec(2, k), v.pvec(3, k), ex, ey, ez, bx, by, bz, ts, j);
          check += ez + by;
        }
      }
    }
    best_call = std::min(best_call, seconds_since(t0) / (4.0 * n * steps));
  }

  // 2. Bunch steps in the map cavity and in a drift; the repeats of the two
  // alternate, so that a busy machine slows them alike.
  const auto bunch_step = [&](bool fields, double dz) { return cavity_bench::bunch_step(n, steps, h, fields, dz); };

  double cavity_step = 1e30, drift_step = 1e30, mean_pz = 0;
  for (int r = 0; r < 2 * repeats; ++r) {
    cavity_step = std::min(cavity_step, bunch_step(true, 0));
    mean_pz = summing.sum_pz / summing.sum_w;
    drift_step = std::min(drift_step, bunch_step(false, 0));
  }

  std::printf("field_map_bench: %d particles, %d steps, minimum of %d (getem) and %d (steps) repeats\n", n, steps,
              repeats, 2 * repeats);
  std::printf("  three_dim call        %8.2f ns\n", best_map * 1e9);
  std::printf("  getem call            %8.2f ns\n", best_call * 1e9);
  std::printf("  bunch step in map    %8.3f ms  (%.2f ns per particle)\n", cavity_step * 1e3,
              cavity_step / n * 1e9);
  std::printf("  bunch step in drift   %8.3f ms  (%.2f ns per particle)\n", drift_step * 1e3,
              drift_step / n * 1e9);
  std::printf("  cavity step / drift step  %.2f\n", cavity_step / drift_step);
  std::printf("  checks: field sum %.6e, mean pz after the cavity steps %.9f\n", check, mean_pz);
  return 0;
}
