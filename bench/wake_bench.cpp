// Timed driver of the wake kick: one wake_kick of a monopole wake of the full
// model (R, L, C and a table of 2000 rows) on a Gaussian bunch of 10^5 and
// 10^6 electrons (100 Gaussian bins, "WK_SMOOTH" 0.5), beside one time step
// of the bunch tracking's particle loop on the same bunch in a uniform field
// (the loop of push_bench).  The kick is split into its stages: projection
// with the sort, binning and grid, the method routine, back rotation and
// momentum update; the sort is also timed as the heap sort alone.  Fastest
// of 5 repeats each.  wake_bench 100000 times one size only.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "vorix/core/alloc_values.h"
#include "vorix/core/constants.h"
#include "vorix/core/input.h"
#include "vorix/core/store.h"
#include "vorix/core/wakefield.h"
#include "vorix/core/zdump.h"
#include "vorix/deck/alloc.h"
#include "vorix/deck/defaults.h"
#include "vorix/run/bunch_loop.h"
#include "vorix/run/force.h"
#include "vorix/wake/binning.h"
#include "vorix/wake/monopole.h"
#include "vorix/wake/wake_kick.h"
#include "wake_bunch.h"

namespace {

using namespace vorix;
using clock_type = std::chrono::steady_clock;

constexpr int repeats = 5;

double since(clock_type::time_point t0) { return std::chrono::duration<double>(clock_type::now() - t0).count(); }

void fill_store(int n) {
  std::mt19937_64 gen(12345);
  std::normal_distribution<double> g(0.0, 1.0);
  auto& v = vector;
  for (int k = 0; k < n; ++k) {
    v.pvec(1, k) = 1e-3 * g(gen);
    v.pvec(2, k) = 1e-3 * g(gen);
    v.pvec(3, k) = 1e-3 * g(gen);
    v.pvec(4, k) = 1e-3 * g(gen);
    v.pvec(5, k) = 1e-3 * g(gen);
    v.pvec(6, k) = 100.0;
    v.pvec(7, k) = 0;
    v.pvec(8, k) = -1.0 / n;
    v.pvec(9, k) = std::sqrt(1 + v.pvec(4, k) * v.pvec(4, k) + v.pvec(5, k) * v.pvec(5, k) + 1e4);
    v.ivec(1, k) = k;
    v.ivec(2, k) = 1;
    v.ivec(3, k) = 5;
  }
}

// The same resonator table as a full dipole wake, and as a Taylor wake of
// the 14 component codes, each with that table and R, L and C.
std::string method_file(const char* name, bool taylor) {
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  if (std::FILE* f = std::fopen(path.c_str(), "w")) {
    const int codes[14] = {0, 1, 2, 3, 4, 11, 12, 13, 14, 22, 23, 24, 33, 34};
    const int nk = taylor ? 14 : 1;
    if (taylor) std::fprintf(f, "14 0\n");
    for (int k = 0; k < nk; ++k) {
      std::fprintf(f, "2000 0\n100 1e-9\n1e-12 %d\n", taylor ? codes[k] : 0);
      for (int r = 0; r < 2000; ++r) {
        const double s = r * 10e-3 / 1999;
        std::fprintf(f, "%.17g %.17g\n", s, 2e12 * std::cos(2 * M_PI * 30e9 * s / 299792458.0));
      }
    }
    std::fclose(f);
  }
  return path;
}

// The fastest whole wake_kick of the given type and file on the bunch.
double timed_kick(int n, const std::string& type, const std::string& file) {
  Wakefield& wf = wakefield;
  wf.wk_type(1) = type + std::string(40 - type.size(), ' ');
  wf.wk_filename(1) = file + std::string(150 - file.size(), ' ');
  double best = 1e300;
  for (int rep = 0; rep < repeats; ++rep) {
    fill_store(n);
    int i = 0;
    const auto t0 = clock_type::now();
    wake_kick(i);
    best = std::min(best, since(t0));
  }
  return best;
}

struct Split {
  double project = 1e300, heap = 1e300, bin = 1e300, method = 1e300, update = 1e300;
};

// The stages of one kick as wake_kick runs them, each timed.
void staged_kick(int n_part, Split& s) {
  const Wakefield& wf = wakefield;
  const int nb = wf.wk_n_bin(1), ibin = nb;
  fortio::Array<double, 2> ypw(fortio::Bounds{1, n_part}, fortio::Bounds{1, 3}), wb(fortio::Bounds{1, ibin}, fortio::Bounds{1, 2}),
      qb(fortio::Bounds{1, ibin}, fortio::Bounds{1, 6}), lambda;
  fortio::Array<double, 1> q(fortio::Bounds{1, n_part}), rms(fortio::Bounds{1, ibin});
  fortio::Array<int, 1> idx(fortio::Bounds{1, n_part});
  const std::array<double, 12> t = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -wf.wk_z(1)};
  int n = 0;
  auto t0 = clock_type::now();
  particle_projection(t, n_part, n, ypw, q, idx);
  s.project = std::min(s.project, since(t0));
  t0 = clock_type::now();
  double a = 0, b = 0, n_grid = 0;
  int nequi = 0;
  binning(ypw, q, 1.0, n, nb, 1, ibin, wb, qb, n_part);
  interval(ibin, wb, 2, 0.5, 0.0, a, b, rms, nequi, n_grid);
  lambda.allocate(fortio::Bounds{1, nequi}, fortio::Bounds{1, 6});
  smooth_equi(ibin, wb, qb, 2, a, b, rms, lambda, nequi);
  s.bin = std::min(s.bin, since(t0));
  t0 = clock_type::now();
  monopole_wake_z(a, b, nequi, lambda, wf.wk_filename(1), ypw, n_part, n, wf.wk_testfile(1), true);
  s.method = std::min(s.method, since(t0));
  t0 = clock_type::now();
  inv_tran(ypw, {1, 0, 0, 0, 1, 0, 0, 0, 1}, n_part);
  update(ypw, idx, n_part, q, 1.0, false);
  s.update = std::min(s.update, since(t0));

  // The heap sort alone on the same rows, unsorted again.
  particle_projection(t, n_part, n, ypw, q, idx);
  for (int r = 1; r <= n; ++r) ypw(r, 3) = vector.pvec(3, r - 1);
  t0 = clock_type::now();
  hpsort(n, n_part, ypw, q, idx);
  s.heap = std::min(s.heap, since(t0));
}

void run(int n) {
  input.n_part = n;
  alloc_values.n_alloc = n;
  alloc(19);
  bench::monopole_wake();

  double kick = 1e300, push = 1e300;
  Split s;
  for (int rep = 0; rep < repeats; ++rep) {
    fill_store(n);
    int i = 0;
    auto t0 = clock_type::now();
    wake_kick(i);
    kick = std::min(kick, since(t0));
    fill_store(n);
    staged_kick(n, s);
    fill_store(n);
    test_field.on = true;
    test_field.ez = -1e7;
    test_field.cbz = 0.1 * 299792458.0;
    summing = Summing{};
    t0 = clock_type::now();
    particle_loop(0.0, 1e-3);
    push = std::min(push, since(t0));
    test_field.on = false;
  }
  std::printf("  %8d particles: wake_kick %8.2f ms   push step %8.2f ms   (kick/push %.2f)\n", n, kick * 1e3,
              push * 1e3, kick / push);
  std::printf("      projection+sort %7.2f ms (heap sort alone %7.2f ms)  binning+grid %7.2f ms  "
              "monopole_wake_z %7.2f ms  back rotation+update %7.2f ms\n",
              s.project * 1e3, s.heap * 1e3, s.bin * 1e3, s.method * 1e3, s.update * 1e3);
  const double dipole = timed_kick(n, "DIPOLE_METHOD_F", method_file("wake_bench_dipole.wak", false));
  const double taylor = timed_kick(n, "TAYLOR_METHOD_F", method_file("wake_bench_taylor.wak", true));
  std::printf("      wake_kick of a dipole wake %8.2f ms   of a Taylor wake of 14 components %8.2f ms\n",
              dipole * 1e3, taylor * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  set_defaults();
  set_constants();
  input.n_real = 9;
  input.n_int = 5;
  input.z_min = -1e30;
  std::printf("wake_bench: fastest of %d repeats\n", repeats);
  if (argc > 1) {
    run(std::max(2, std::atoi(argv[1])));
    return 0;
  }
  run(100000);
  run(1000000);
  return 0;
}
