// Timed driver: the field of a travelling-wave structure at 2.99792458 GHz
// (couplers of one wave length around 84 cells of 2 pi/3, 301 table rows),
// and the beam loading of a cavity.  Reports
//  - ns per getem call for a bunch in the cells and for one in the exit
//    coupler, four calls per particle at the four stage times of a step, as
//    the Runge-Kutta push makes them;
//  - ns per beam_load call for particles inside the structure.
//  - ns per getem call in a tapered structure at 1.3 GHz (101 table rows,
//    phase velocity 0.6 to 1 over 1 m, forward and backward waves), called
//    the same way.
// Each figure is the minimum of several repeats.  The particle count can be
// lowered for a quick run: travelling_wave_bench 20000.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "vorix/core/cavity.h"
#include "vorix/core/contrl.h"
#include "vorix/core/state.h"
#include "vorix/deck/defaults.h"
#include "vorix/deck/element_setup.h"
#include "vorix/fields/beam_loading.h"
#include "vorix/fields/cavity.h"
#include "cavity_bunch.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) {
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vorix;
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200000;
  const int steps = 10, repeats = 5;
  const double h = 1e-3;  // ns
  cavity_bench::set_up_tws_structure(1e6);

  std::vector<double> x(n), y(n), z(n);
  const auto field_time = [&](double z0) {
    for (int k = 0; k < n; ++k) {
      const double f = (k % 997) / 997.0 - 0.5, g = (k % 991) / 991.0 - 0.5;
      x[k] = 1e-3 + 1e-3 * f;
      y[k] = -1e-3 * g;
      z[k] = z0 + 4e-2 * f * g;
    }
    double best = 1e30, check = 0;
    for (int r = 0; r < repeats; ++r) {
      const auto t0 = clock_type::now();
      for (int s = 0; s < steps; ++s) {
        const double t = s * h;
        for (int k = 0; k < n; ++k) {
          for (const double ts : {t, t + h / 2, t + h / 2, t + h}) {
            double ex, ey, ez, bx, by, bz;
            int j;
            getem(x[k], y[k], z[k], ex, ey, ez, bx, by, bz, ts, j);
            check += ez + by;
          }
        }
      }
      best = std::min(best, seconds_since(t0) / (4.0 * n * steps));
    }
    std::printf("  (check %.6e)\n", check);
    return best;
  };
  const double cells = field_time(1.5), coupler = field_time(2.85);

  double best_load = 1e30;
  for (int r = 0; r < repeats; ++r) {
    cavity.time_factor(1) = 1;
    const auto t0 = clock_type::now();
    for (int s = 0; s < steps; ++s)
      for (int k = 0; k < n; ++k) beam_load(1e-9, z[k] - 1.35);
    best_load = std::min(best_load, seconds_since(t0) / (1.0 * n * steps));
  }
  const double loaded = cavity.time_factor(1);
  cavity_bench::set_up_taper();
  const double taper = field_time(0.5);

  std::printf("travelling-wave structure, %d particles, %d steps, best of %d\n", n, steps, repeats);
  std::printf("  getem in the cells           %8.2f ns/call\n", cells * 1e9);
  std::printf("  getem in the exit coupler    %8.2f ns/call\n", coupler * 1e9);
  std::printf("  beam_load                    %8.2f ns/call (time_factor %.9f)\n", best_load * 1e9,
              loaded);
  std::printf("  getem in a tapered structure %8.2f ns/call\n", taper * 1e9);
  return 0;
}
