// The bunch that the cavity benchmarks push: 5 MeV electrons around
// z = 0.5 m, 1 mm off axis with spreads of 1 mm, 1 cm in z and 1 mrad, and
// the timed bunch step of the tracking loop (get_data, push, put_data).
#pragma once

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "bench_bunch.h"
#include "vorix/core/alloc_values.h"
#include "vorix/core/cavity.h"
#include "vorix/core/constants.h"
#include "vorix/core/contrl.h"
#include "vorix/core/input.h"
#include "vorix/core/plasmacavity.h"
#include "vorix/core/stop.h"
#include "vorix/core/store.h"
#include "vorix/deck/alloc.h"
#include "vorix/deck/defaults.h"
#include "vorix/deck/element_setup.h"
#include "vorix/fields/cavity.h"
#include "vorix/run/push.h"

namespace vorix::cavity_bench {

using clock_type = std::chrono::steady_clock;

using ::bench::seconds_since;

// Quiet element set-up: the report goes to /dev/null.
inline void quiet_setup() {
  std::FILE* keep = stdout;
  stdout = std::fopen("/dev/null", "w");
  setup_elements();
  std::fclose(stdout);
  stdout = keep;
}

// Cavity 1 from a table: E0 = cos(k z) over nine half wavelengths at
// 1.3 GHz, peak 30 MV/m, phase 60 deg, "C_HIGHER_ORDER" (901 points).
inline void set_up_table_cavity() {
  const double pi = 3.14159265358979, k = 2 * pi * 1.3 / 0.299792458, length = 9 * pi / k;
  const std::string name = "cavity_bench_table.dat";
  {
    std::ofstream out(name);
    out.precision(15);
    for (int n = 0; n <= 900; ++n) out << length * n / 900 << " " << std::cos(k * length * n / 900) << "\n";
  }
  set_defaults();
  contrl.lefield = true;
  cavity.file_efield(1) = name + std::string(150 - name.size(), ' ');
  cavity.nue(1) = 1.3;
  cavity.maxe(1) = 30;
  cavity.phi(1) = 60;
  cavity.c_higher_order(1) = true;
  quiet_setup();
  std::remove(name.c_str());
}

// Writes component file `name`: 41 x 41 x 401 nodes of f.
template <class F>
inline void map_component(const std::string& name, F f) {
  std::FILE* out = std::fopen(name.c_str(), "w");
  const int nx = 41, ny = 41, nz = 401;
  std::fprintf(out, "%d", nx);
  for (int i = 0; i < nx; ++i) std::fprintf(out, " %.9g", -0.02 + 0.04 * i / (nx - 1));
  std::fprintf(out, "\n%d", ny);
  for (int i = 0; i < ny; ++i) std::fprintf(out, " %.9g", -0.02 + 0.04 * i / (ny - 1));
  std::fprintf(out, "\n%d", nz);
  for (int i = 0; i < nz; ++i) std::fprintf(out, " %.9g", 0.2 * i / (nz - 1));
  std::fprintf(out, "\n");
  for (int iz = 0; iz < nz; ++iz)
    for (int iy = 0; iy < ny; ++iy) {
      for (int ix = 0; ix < nx; ++ix)
        std::fprintf(out, " %.7g", f(-0.02 + 0.04 * ix / (nx - 1), -0.02 + 0.04 * iy / (ny - 1), 0.2 * iz / (nz - 1)));
      std::fprintf(out, "\n");
    }
  std::fclose(out);
}

// Cavity 1 as a 3D RF map at 1.3 GHz, 30 MV/m, from 0.4 m to 0.6 m, on
// 41 x 41 x 401 nodes: Ez ~ cos(k z) (1 - r^2 / a^2), E and c B transverse ~ r.
inline void set_up_map_cavity() {
  const double pi = 3.14159265358979, k = 2 * pi * 1.3 / 0.299792458 / 2;
  const std::string base = "3d_field_map_bench";
  map_component(base + ".ex", [&](double x, double, double z) { return x * std::sin(k * z) * 50; });
  map_component(base + ".ey", [&](double, double y, double z) { return y * std::sin(k * z) * 50; });
  map_component(base + ".ez", [&](double x, double y, double z) { return std::cos(k * z) * (1 - (x * x + y * y) * 100); });
  map_component(base + ".bx", [&](double, double y, double z) { return -y * std::cos(k * z) * 1e-7; });
  map_component(base + ".by", [&](double x, double, double z) { return x * std::cos(k * z) * 1e-7; });
  map_component(base + ".bz", [&](double, double, double) { return 0.0; });
  set_defaults();
  contrl.lefield = true;
  cavity.file_efield(1) = base + std::string(150 - base.size(), ' ');
  cavity.nue(1) = 1.3;
  cavity.maxe(1) = 30;
  cavity.phi(1) = 60;
  cavity.c_pos(1) = 0.4;
  std::FILE* keep = stdout;
  if (std::getenv("FIELD_MAP_BENCH_SHOW")) keep = nullptr;  // the report shown
  if (keep) stdout = std::fopen("/dev/null", "w");  // the set-up report
  try {
    setup_elements();
  } catch (const ProgramStop&) {
    std::fflush(stdout);
    std::fprintf(stderr, "the set-up of the map cavity stopped\n");
    std::exit(1);
  }
  if (keep) {
    std::fclose(stdout);
    stdout = keep;
  }
  for (const char* e : {".ex", ".ey", ".ez", ".bx", ".by", ".bz"}) std::remove((base + e).c_str());
}

// Entry j of the cavity table names the file `name`.
inline void named(int j, const std::string& name) { cavity.file_efield(j) = name + std::string(150 - name.size(), ' '); }

// The element set-up of the deck that `deck` fills, its report discarded.
// A set-up that stops shows its report and ends the benchmark.
inline void set_up(const std::function<void()>& deck) {
  set_defaults();
  contrl.lefield = true;
  deck();
  std::FILE* keep = stdout;
  stdout = std::tmpfile();
  bool stopped = false;
  try {
    setup_elements();
  } catch (const ProgramStop&) {
    stopped = true;
  }
  std::fflush(stdout);
  if (stopped) {
    std::rewind(stdout);
    for (int ch; (ch = std::fgetc(stdout)) != EOF;) std::fputc(ch, stderr);
    std::fprintf(stderr, "the element set-up stopped\n");
    std::exit(1);
  }
  std::fclose(stdout);
  stdout = keep;
}

// A plasma from 0.47 to 0.53 m driven by a laser 2 mm wide.
inline void plasma(const std::string& name) {
  named(1, name);
  cavity.nue(1) = 1;
  cavity.c_pos(1) = 0.47;
  cavity.p_z1(1) = 0;
  cavity.p_z2(1) = 0.06;
  cavity.p_r1(1) = cavity.p_r2(1) = 0.002;
  cavity.phi(1) = 30;
  plasmacavity.p_n = 1e17;
  plasmacavity.e_a0 = 1;
  plasmacavity.e_sigz = 1e-5;
  plasmacavity.e_sig = 2e-3;
  plasmacavity.e_zr = 0.1;
  plasmacavity.e_z0 = 0.5;
}

// The plasma cavity of the plasma benchmark with the built-in ramps.
inline void set_up_plasma_cavity() {
  set_up([] { plasma("PLASMA"); });
}

// Cavity 1 as a travelling-wave structure at 2.99792458 GHz, 20 MV/m:
// couplers of one wave length around 84 cells of 2 pi/3 from 0 to 2.8 m
// (301 table rows), with the stored energy e_stored [J m^2/MV^2] for the
// beam loading (none when 0).
inline void set_up_tws_structure(double e_stored = 0) {
  const double pi = 3.14159265358979;
  const std::string name = "TWS_bench.dat";
  {
    std::ofstream out(name);
    out.precision(15);
    out << "0 0.1 1 3\n";
    for (int n = 0; n <= 300; ++n) out << -0.1 + 0.001 * n << " " << std::cos(20 * pi * (-0.1 + 0.001 * n)) << "\n";
  }
  set_up([&] {
    named(1, name);
    cavity.nue(1) = 2.99792458;
    cavity.maxe(1) = 20;
    cavity.c_numb(1) = 84;
    cavity.k_wave(1) = 0;  // beta = 1; an earlier table cavity leaves its own wave number there
    cavity.phi(1) = 90;
    cavity.e_stored(1) = e_stored;
  });
  std::remove(name.c_str());
}

// Cavity 1 as a tapered structure at 1.3 GHz, 20 MV/m from 0 to 1 m (101
// table rows), phase velocity 0.6 c to 1 c, forward and backward waves.
inline void set_up_taper() {
  const std::string name = "TAPER_bench.dat";
  {
    std::ofstream out(name);
    out.precision(15);
    for (int n = 0; n <= 100; ++n) out << 0.01 * n << " " << 0.6 + 0.004 * n << " 1 0.3\n";
  }
  set_up([&] {
    named(1, name);
    cavity.nue(1) = 1.3;
    cavity.maxe(1) = 20;
    cavity.bf_ratio(1) = 1;
  });
  std::remove(name.c_str());
}

// Fills particles 0 .. n-1 of the store and starts the bunch time at 0.
inline void fill_bunch(int n) {
  auto& v = vector;
  for (int k = 0; k < n; ++k) {
    const double f = (k % 997) / 997.0 - 0.5, g = (k % 991) / 991.0 - 0.5;
    v.pvec(1, k) = 1e-3 + 1e-3 * f;
    v.pvec(2, k) = -1e-3 * g;
    v.pvec(3, k) = 0.5 + 1e-2 * f * g * 4;
    v.pvec(4, k) = 1e-2 * g;
    v.pvec(5, k) = 1e-2 * f;
    v.pvec(6, k) = 10.0 + f;
    v.pvec(7, k) = 0;
    v.pvec(8, k) = -1e-6;
    v.pvec(9, k) = std::sqrt(1 + v.pvec(4, k) * v.pvec(4, k) + v.pvec(5, k) * v.pvec(5, k) +
                             v.pvec(6, k) * v.pvec(6, k));
    v.ivec(1, k) = k;
    v.ivec(2, k) = 1;
    v.ivec(3, k) = 5;
  }
  v.t_run = 0;
}

// The electron constants and a store of n particles holding the bunch.
inline void make_bunch(int n) {
  set_constants();
  input.n_real = 9;
  input.n_int = 5;
  alloc_values.n_alloc = n;
  alloc(19);
  fill_bunch(n);
  input.n_part = n;
}

// Seconds per getem call over `steps` steps of h [ns] of the bunch at rest,
// four calls per particle at the stage times of a step with their stage
// numbers, as the Runge-Kutta push makes them; the fields are added to check.
inline double getem_call(int n, int steps, double h, double& check) {
  auto& v = vector;
  const auto t0 = clock_type::now();
  for (int s = 0; s < steps; ++s) {
    const double t = s * h;
    v.t_run = t;
    for (int k = 0; k < n; ++k) {
      int stage = 1;
      for (const double ts : {t, t + h / 2, t + h / 2, t + h}) {
        double ex, ey, ez, bx, by, bz;
        int j;
        getem(v.pvec(1, k), v.pvec(2, k), v.pvec(3, k), ex, ey, ez, bx, by, bz, ts, j, stage++);
        check += ex + ez + by;
      }
    }
  }
  return seconds_since(t0) / (4.0 * n * steps);
}

// Seconds per bunch step of the fresh bunch moved by dz, with the cavity
// fields on or off, over `steps` steps of h [ns].
inline double bunch_step(int n, int steps, double h, bool fields, double dz) {
  auto& v = vector;
  contrl.lefield = fields;
  fill_bunch(n);
  for (int k = 0; k < n; ++k) v.pvec(3, k) += dz;
  const auto t0 = clock_type::now();
  for (int s = 0; s < steps; ++s) {
    summing = Summing{};
    for (int k = 0; k < n; ++k) {
      get_data(k, v.yvec, v.iyvec, true);
      push(h);
      put_data(k, v.yvec, v.iyvec, h);
    }
    v.t_run += h;
  }
  return seconds_since(t0) / steps;
}

}  // namespace vorix::cavity_bench
