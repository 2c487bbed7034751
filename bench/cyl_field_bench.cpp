// Timed driver: one ring-grid field computation (setup_field) and the field
// at every particle (getsp_ch) for a Gaussian bunch of 1e5 particles
// (sigma_r = 1 mm, sigma_z = 2 mm in the laboratory, 1 nC), NRAD = 16,
// NLONG_IN = 32, at gamma = 1 and gamma = 5.  Reports the int_ring calls per
// method, the integrand evaluations of the cubature and the calls it ended at
// a limit, and the times of the table build, the superposition, the
// binning, the splines and the interpolation, with the heap allocations made
// during the field pass and the interpolation; then the same computation
// with a curved cathode of 20 contour points, and the share of its
// correction.  The table build is timed as
// the field pass of the same grid without charge, which makes the same
// int_ring calls in the same order (the cubature's error buffer makes the
// results depend on it) and superposes nothing; the superposition is the
// field pass less that.
// The particle count can be lowered: cyl_field_bench 20000.
// The MPI variants (cyl_field_bench_mpich, _ompi) run under mpirun: the
// tables are divided over the processes, the master prints, and the field
// pass and table build are also printed for every process.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>
#include <new>

#include "bench_bunch.h"
#include "vorix/core/contrl.h"
#include "vorix/core/curve_cath.h"
#include "vorix/core/emitt.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/ring_cubature.h"
#include "vorix/core/spch.h"
#include "vorix/core/state.h"
#include "vorix/core/store.h"
#include "vorix/core/zdump.h"
#include "vorix/deck/alloc.h"
#include "vorix/parallel/division.h"
#include "vorix/parallel/parallel.h"
#include "vorix/spch/curved_cathode.h"
#include "vorix/spch/ring_green.h"
#include "vorix/spch/ring_field.h"
#include "vorix/spch/ring_integrals.h"
#include "vorix/spch/setup_field.h"
#include "vorix/spch/space_charge.h"

namespace {
long allocations = 0;
}

void* operator new(std::size_t n) {
  ++allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// The loop's own cost: a call that only reads its arguments.
[[gnu::noinline]] void no_field(double z, double r, double& er, double& efi, double& ez, double& br, double& bfi,
                                double& bz) {
  er = z;
  ez = r;
  efi = br = bfi = bz = 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vorix;
  using bench::Gauss;
  using bench::seconds_since;
  par_start(argc, argv);
  // Only the master prints; the others' lines would repeat its own.
  if (not_master() && !std::freopen("/dev/null", "w", stdout)) return 1;
  const int n = argc > 1 ? std::max(6, std::atoi(argv[1])) : 100000;
  for (double gam : {1.0, 5.0}) {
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
    vector.iyvec.allocate(fortio::Bounds{1, 5});
    const double bg = std::sqrt(gam * gam - 1);
    Gauss g;
    double sx = 0, sy = 0, sz = 0;
    for (int k = 0; k < n; ++k) {
      const double x = 1e-3 * g.next(), y = 1e-3 * g.next(), z = 2e-3 * g.next();
      const double v[] = {x, y, z, 0, 0, bg, 0, 1.0 / n, gam};
      for (int i = 1; i <= 9; ++i) vector.pvec(i, k) = v[i - 1];
      vector.ivec(3, k) = 5;
      sx += x, sy += y, sz += z;
    }
    emitt.xmean(0) = sx / n;
    emitt.ymean(0) = sy / n;
    emitt.zmean(0) = sz / n;
    zdump.z_cathode = -1;

    ring_integral_counts = RingIntegralCounts{};
    auto t0 = std::chrono::steady_clock::now();
    setup_field();
    const double t_setup = seconds_since(t0);
    const RingIntegralCounts c = ring_integral_counts;

    // The stages again on the grid just built.
    const int nr = grid.nrad, nl = grid.nlong;
    const double dz = spch.z_bin(2) - spch.z_bin(1);
    t0 = std::chrono::steady_clock::now();
    const PassMomenta m = bin_charge(1);
    const double t_bin = seconds_since(t0);
    // As setup_field bins: the largest charge taken with the extent.
    double q_max = 0;
    for (int k = own_first(), last = own_last(input.n_part); k <= last; ++k)
      q_max = std::max(q_max, std::abs(vector.pvec(8, k)));
    t0 = std::chrono::steady_clock::now();
    bin_charge(1, q_max);
    const double t_bin_known = seconds_since(t0);
    // The field pass, and the same pass without charge, which builds the
    // same tables but superposes nothing: each the fastest of five runs from
    // the same state of the cubature's error buffer.
    const long a0 = allocations;
    const RingCubature buffer = ring_cubature;
    auto fastest_pass = [&] {
      double t = 1e30;
      for (int rep = 0; rep < 5; ++rep) {
        ring_cubature = buffer;
        const auto start = std::chrono::steady_clock::now();
        pass_field(1, m.gam, m.bgz, dz, 0);
        t = std::min(t, seconds_since(start));
      }
      return t;
    };
    const double t_pass = fastest_pass();
    const long a_pass = allocations - a0;
    const auto charge = spch.s_charge;
    spch.s_charge.fill(0);
    const double t_table = fastest_pass();
    spch.s_charge = charge;
    std::vector<double> per_process(2 * static_cast<std::size_t>(n_procs()));
    const double mine[2] = {t_pass, t_table};
    par_allgather_buf(ParType::r8, mine, 2, per_process.data());
    pass_field(1, m.gam, m.bgz, dz, 0);
    double sink = 0;
    t0 = std::chrono::steady_clock::now();
    final_field(dz, 0);
    const double t_final = seconds_since(t0);

    auto each_particle = [n](auto field) {
      double sum = 0;
      for (int k = 0; k < n; ++k) {
        const double dx = vector.pvec(1, k) - emitt.xmean(0), dy = vector.pvec(2, k) - emitt.ymean(0);
        vector.iyvec(3) = vector.ivec(3, k);
        vector.iyvec(4) = vector.ivec(4, k);
        vector.iyvec(5) = vector.ivec(5, k);
        double er, efi, ez, br, bfi, bz;
        field(vector.pvec(3, k) - emitt.zmean(0), std::sqrt(dx * dx + dy * dy), er, efi, ez, br, bfi, bz);
        vector.ivec(4, k) = vector.iyvec(4);
        vector.ivec(5, k) = vector.iyvec(5);
        sum += er + ez + bfi;
      }
      return sum;
    };
    // The field at every particle, each with its own hints, as the push
    // loads them: a first round from hints 0, then rounds from the hints the
    // previous one left, as between the Runge-Kutta stages of a step.
    const int rounds = 10;
    const long a1 = allocations;
    double t_first = 0;
    t0 = std::chrono::steady_clock::now();
    for (int round = 0; round <= rounds; ++round) {
      if (round == 1) {
        t_first = seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
      }
      sink += each_particle(getsp_ch);
    }
    const double t_interp = seconds_since(t0) / rounds;
    t0 = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) sink += each_particle(no_field);
    const double t_loop = seconds_since(t0) / rounds;
    const long a_interp = allocations - a1;

    const long calls = static_cast<long>(nr) * (nr + 2) * (nl + 3);
    std::printf("gamma %.0f, %d particles, %d rings, %d cells (checksum %.6e)\n", gam, n, nr, nl, sink);
    std::printf("  setup_field: %.3f ms\n", 1e3 * t_setup);
    std::printf("  int_ring calls %ld (%ld expected), int_ring_out by method: far ring %ld, Gauss-Legendre %ld, adaptive A %ld, B %ld, "
                "C %ld, midplane hole %ld, midplane long %ld\n",
                c.far_ring + c.gauss_legendre + c.adaptive_a + c.adaptive_b + c.adaptive_c + c.midplane_hole +
                    c.midplane_long - c.midplane_long * 2,
                calls, c.far_ring, c.gauss_legendre, c.adaptive_a, c.adaptive_b, c.adaptive_c, c.midplane_hole,
                c.midplane_long);
    std::printf("  cubatures %ld, integrand evaluations %ld, stopped by a limit %ld\n", c.cubatures,
                c.evaluations, c.limit_stops);
    std::printf("  field pass %.3f ms; the same pass without charge (table build alone) %.3f ms, %.1f ns per "
                "integrand evaluation; superposition (the difference) %.3f ms\n",
                1e3 * t_pass, 1e3 * t_table, c.evaluations ? 1e9 * t_table / c.evaluations : 0.0,
                1e3 * (t_pass - t_table));
    for (int r = 0; r < n_procs() && n_procs() > 1; ++r)
      std::printf("    process %d: field pass %.3f ms, table build %.3f ms\n", r, 1e3 * per_process[2 * r],
                  1e3 * per_process[2 * r + 1]);
    std::printf("  binning %.3f ms (%.3f ms with the largest charge known, as setup_field bins), node table and "
                "splines %.3f ms\n",
                1e3 * t_bin, 1e3 * t_bin_known, 1e3 * t_final);
    std::printf("  getsp_ch %.1f ns per call from the hints of the previous call, %.1f ns from hints 0\n",
                1e9 * t_interp / n, 1e9 * t_first / n);
    std::printf("  (of which the loop loading each particle and its hints %.1f ns)\n", 1e9 * t_loop / n);
    std::printf("  heap allocations: field pass %ld, %d x %d getsp_ch calls %ld\n", a_pass, rounds + 1, n,
                a_interp);

    // A curved cathode of 20 contour points (a cap of 20 mm radius out to
    // 5 mm) 1 mm behind the bunch's tail: the computation with its
    // correction, and the correction alone, each the fastest of five.
    double zmin = 1e30;
    for (int k = 0; k < n; ++k) zmin = std::min(zmin, vector.pvec(3, k));
    const int np = 20;
    const std::string contour = (std::filesystem::temp_directory_path() /
                                 ("cyl_field_bench_" + std::to_string(getpid()) + ".dat")).string();
    {
      std::FILE* f = std::fopen(contour.c_str(), "w");
      for (int i = 0; i < np; ++i) {
        const double r = 5e-3 * i / (np - 1), r0 = 0.02;
        std::fprintf(f, "%.12e %.12e %.12e 1\n", zmin - 1e-3 - r * r / (2 * r0), r, -r / r0);
      }
      std::fclose(f);
    }
    contrl.l_curved_cathode = true;
    grid.r_zero = -0.02;
    grid.cathode_contour = contour;
    grid.cathode_contour.resize(150, ' ');
    curve_cath.np_caco = np;
    alloc(8);
    std::fflush(stdout);
    ini_curvcath();
    auto fastest = [](auto f) {
      double t = 1e30;
      for (int rep = 0; rep < 5; ++rep) {
        const auto start = std::chrono::steady_clock::now();
        f();
        t = std::min(t, seconds_since(start));
      }
      return t;
    };
    const double t_curved = fastest(setup_field);
    const double t_correct = fastest(correct_cathode);
    contrl.l_curved_cathode = false;
    const double t_flat = fastest(setup_field);
    std::remove(contour.c_str());
    const long greens = static_cast<long>(np) * (grid.nrad + 2) * (grid.nlong + 6);
    // Step 3 of the correction alone: the rings' field at every node.
    const double t_rings = fastest([&] {
      for (int iz = -2; iz <= grid.nlong + 3; ++iz)
        for (int ir = 1; ir <= grid.nrad + 2; ++ir)
          for (int x = 1; x <= np; ++x) {
            double gr, gz;
            greensfct(curve_cath.rc(x), curve_cath.zc(x) - emitt.zmean(0), spch.r_binc(1, ir), spch.z_binc(1, iz), gr, gz);
            sink += gr + gz;
          }
    });
    std::printf("  curved cathode, %d contour points outside the grid: setup_field %.3f ms (%.3f ms without), "
                "correct_cathode %.3f ms = %.1f %% of the computation; of it the %ld greensfct evaluations on the "
                "nodes %.3f ms (%.1f ns each), the rest the direct sums at the contour points (checksum %.3e)\n\n",
                np, 1e3 * t_curved, 1e3 * t_flat, 1e3 * t_correct, 100 * t_correct / t_curved, greens,
                1e3 * t_rings, 1e9 * t_rings / greens, sink);
  }
  par_end();
  return 0;
}
