// Timed driver: the bunch of the cavity benchmarks (5 MeV electrons around
// z = 0.5 m, 1 mm off axis) inside
//  - a plasma lens of 100 A in a 5 mm capillary with tapers,
//  - a plasma cavity of 1e17 cm^-3 with the built-in ramps and a Gaussian
//    laser moving at c,
//  - the same over a density table of 401 rows with a laser wavelength (the
//    slippage at the group velocity),
//  - the same with the built-in ramps through an a0 map of 61 x 61 x 41
//    points.
// Reports ns per getem call, four calls per particle at the stage times of
// a step, as the Runge-Kutta push makes them, and the time of one bunch step
// (get_data, push, put_data) in each element against the same bunch's drift
// step.  Each figure is the minimum of several repeats; the particle count
// can be lowered for a quick run: plasma_bench 20000.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "vorix/core/cavity.h"
#include "vorix/core/contrl.h"
#include "vorix/core/plasmacavity.h"
#include "vorix/deck/defaults.h"
#include "vorix/deck/element_setup.h"
#include "cavity_bunch.h"

namespace {


using vorix::cavity_bench::named;
using vorix::cavity_bench::plasma;
using vorix::cavity_bench::set_up;

void lens() {
  using namespace vorix;
  named(1, "PLASMA_LENS");
  cavity.c_pos(1) = 0.47;
  cavity.p_z1(1) = 0;
  cavity.p_z2(1) = 0.06;
  cavity.p_r1(1) = cavity.p_r2(1) = 0.002;
  cavity.p_i0(1) = 100;
  cavity.p_rc(1) = 0.005;
  cavity.p_taper_d(1, 1) = 2;
  cavity.p_taper_u(2, 1) = 1;
}

void density_table() {
  const std::string name = "PLASMA_bench_density.dat";
  std::ofstream out(name);
  out.precision(15);
  for (int k = 0; k <= 400; ++k) {
    const double z = 0.06 * k / 400;
    out << z << " " << 1 + 0.2 * std::sin(50 * z) << "\n";
  }
  plasma(name);
  vorix::plasmacavity.e_lam = 0.8e-6;
}

void a0_map() {
  const std::string name = "plasma_bench_a0.map";
  {
    std::ofstream out(name);
    out.precision(10);
    out << "61 -6e-3 2e-4\n61 -6e-3 2e-4\n41 -0.01 0.002\n";
    for (int iz = 0; iz < 41; ++iz)
      for (int iy = 0; iy < 61; ++iy) {
        for (int ix = 0; ix < 61; ++ix) {
          const double x = -6e-3 + 2e-4 * ix, y = -6e-3 + 2e-4 * iy;
          out << std::exp(-(x * x + y * y) / 8e-6) << " ";
        }
        out << "\n";
      }
  }
  plasma("PLASMA");
  vorix::cavity.file_a0(1) = name + std::string(150 - name.size(), ' ');
}

struct Figures {
  double call = 1e30, step = 1e30, check = 0;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace vorix;
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200000;
  const int steps = 20, repeats = 5;
  const double h = 1e-3;  // ns

  cavity_bench::make_bunch(n);

  struct Case {
    const char* name;
    std::function<void()> deck;
    Figures f;
  } cases[] = {{"plasma lens", lens, {}},
               {"plasma, built-in ramps", [] { plasma("PLASMA"); }, {}},
               {"plasma, density table, slippage", density_table, {}},
               {"plasma, a0 map", a0_map, {}}};

  double drift = 1e30;
  for (int r = 0; r < repeats; ++r) {
    for (Case& c : cases) {
      set_up(c.deck);
      cavity_bench::fill_bunch(n);
      c.f.call = std::min(c.f.call, cavity_bench::getem_call(n, steps, h, c.f.check));
      c.f.step = std::min(c.f.step, cavity_bench::bunch_step(n, steps, h, true, 0));
    }
    drift = std::min(drift, cavity_bench::bunch_step(n, steps, h, false, 0));
  }
  std::remove("PLASMA_bench_density.dat");
  std::remove("plasma_bench_a0.map");

  std::printf("plasma_bench: %d particles, %d steps, minimum of %d repeats\n", n, steps, repeats);
  for (const Case& c : cases)
    std::printf("  %-33s getem %8.2f ns, bunch step %8.3f ms (%.2f ns per particle, %.2f x drift)  check %.6e\n",
                c.name, c.f.call * 1e9, c.f.step * 1e3, c.f.step / n * 1e9, c.f.step / drift, c.f.check);
  std::printf("  %-33s                 bunch step %8.3f ms (%.2f ns per particle)\n", "drift", drift * 1e3,
              drift / n * 1e9);
  return 0;
}
