// Timed driver: a bunch off axis in a nine-cell standing-wave table cavity
// at 1.3 GHz with "C_HIGHER_ORDER" (901 table points).  Reports
//  - ns per getem call, four calls per particle at the four stage times of
//    a step, as the Runge-Kutta push makes them;
//  - the time of one bunch step in the cavity (the loop of the bunch
//    tracking: get_data, push, put_data) against the same bunch's drift
//    step without fields, and against its step with the cavity fields on
//    outside every cavity (the force summation without a field found).
// Each figure is the minimum of several repeats.  The particle count can be
// lowered for a quick run: cavity_bench 20000.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "vorix/core/alloc_values.h"
#include "vorix/core/cavity.h"
#include "vorix/core/constants.h"
#include "vorix/core/contrl.h"
#include "vorix/core/input.h"
#include "vorix/core/store.h"
#include "vorix/deck/alloc.h"
#include "vorix/deck/defaults.h"
#include "vorix/deck/element_setup.h"
#include "vorix/fields/cavity.h"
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

  cavity_bench::set_up_table_cavity();
  cavity_bench::make_bunch(n);

  // 1. getem alone, four stage times per particle.
  double best_call = 1e30, check = 0;
  for (int r = 0; r < repeats; ++r) best_call = std::min(best_call, cavity_bench::getem_call(n, steps, h, check));

  // 2. Bunch steps in the cavity, in a drift and outside the cavity with the
  // fields on; the repeats of the three alternate, so that a busy machine
  // slows them alike.
  const auto bunch_step = [&](bool fields, double dz) { return cavity_bench::bunch_step(n, steps, h, fields, dz); };

  double cavity_step = 1e30, drift_step = 1e30, outside_step = 1e30, mean_pz = 0;
  for (int r = 0; r < 2 * repeats; ++r) {
    cavity_step = std::min(cavity_step, bunch_step(true, 0));
    mean_pz = summing.sum_pz / summing.sum_w;
    drift_step = std::min(drift_step, bunch_step(false, 0));
    outside_step = std::min(outside_step, bunch_step(true, 5));
  }

  std::printf("cavity_bench: %d particles, %d steps, minimum of %d (getem) and %d (steps) repeats\n", n, steps,
              repeats, 2 * repeats);
  std::printf("  getem call            %8.2f ns\n", best_call * 1e9);
  std::printf("  bunch step in cavity  %8.3f ms  (%.2f ns per particle)\n", cavity_step * 1e3,
              cavity_step / n * 1e9);
  std::printf("  bunch step in drift   %8.3f ms  (%.2f ns per particle)\n", drift_step * 1e3,
              drift_step / n * 1e9);
  std::printf("  bunch step, fields on, outside the cavity %8.3f ms  (%.2f ns per particle)\n",
              outside_step * 1e3, outside_step / n * 1e9);
  std::printf("  cavity step / drift step  %.2f\n", cavity_step / drift_step);
  std::printf("  checks: field sum %.6e, mean pz after the cavity steps %.9f\n", check, mean_pz);
  return 0;
}
