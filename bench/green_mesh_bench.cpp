// Timed driver of the mesh force methods.
//
//   green_mesh_bench [--full] [--runs N] [case ...]
//
// A Gaussian bunch of 5 GeV electrons, 1 nC, sigma_z = 50 um along the path
// and sigma_x = 10 um across it in the bending plane, 2 m into a 3 m dipole
// of radius 10 m (steady depth: the overtaking length is 0.5 m), particle 1
// at the bunch centre; sphere sub-bunches of 5 um (a tenth of the bunch
// length), boxes of 0.5 x 0.5 sub-bunch sizes, no shielding.  Each case is one
// evaluation of the method at that depth, from a fresh mesh:
//
//   g_to_p_10k    csr_g_to_p of 10,000 particles
//   g_to_m_10k    csr_g_to_m of 10,000 particles
//   g_to_m_200k   csr_g_to_m of 200,000 particles
//   g_to_p_200k   csr_g_to_p of 200,000 particles, every particle a source
//                 (4e10 pairs; only with --full)
//   g_to_p_200k_r csr_g_to_p of 200,000 particles with every 100th, then
//                 every 200th a source carrying 100 (200) times the charge of
//                 a particle (4e8 and 2e8 pairs), projected to the full
//                 case: at most the larger one's time per pair, and the fit
//                 of a time per pair and a rest to the two
//   g_to_p_10k_f  csr_g_to_p of 10,000 particles with sub-bunches of 0.2 um
//                 (a 250th of the bunch length): a mesh of 111,000 points,
//                 three slices of the serial build's value table
//   p_to_p_1k     csr_p_to_p (force2) of 1,000 particles
//
// Without a case name every case but g_to_p_200k runs.  Each line gives the
// mesh points, the slices the value table of this build holds them in, the
// boxes and observation points, the (source, observation point) pairs and the
// wall time of each of N runs (default 1) with their best; a second line the
// sums of force components 1 and 2 over the bunch, to all their digits, so
// that two builds can be seen to compute the same forces.  The value table
// holds maxgre() points: 50000 in green_mesh_bench (the serial build's
// limit), 2500000 in green_mesh_bench_large (the limit of the parallel and
// console builds).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "fortio/array.h"
#include "kalindor/comm/comm.h"
#include "kalindor/motion/geometry.h"
#include "kalindor/core/latcom.h"
#include "kalindor/core/ptccom.h"
#include "kalindor/forces/boxes.h"
#include "kalindor/forces/forces.h"
#include "kalindor/forces/gmesh.h"
#include "kalindor/forces/subbunch.h"

#include "bench_clock.h"
#include "kalindor_bench.h"

namespace {

using namespace kalindor;
using bench::seconds_since;
using clock_type = std::chrono::steady_clock;

// The bunch of n particles, every `every`-th (and particle 1) a field source
// carrying `every` times the charge of a particle; sub-bunches of size sub.
void bend_bunch(int n, int every, double sub) {
  bench::kalindor_long_dipole();
  ptcres(n);
  auto& b = ptccom;
  b.npart = n;
  b.pref = std::sqrt(std::pow(5e9 / 510973.7048278002, 2) - 1);
  const auto& f = latcom.fbd;
  const double r = 10, sig_z = 50e-6, sig_x = 10e-6;
  // The arc turns to the right of its entrance direction t: its centre lies
  // at P - r m, with m = (-t_y, t_x).
  const double tx = f(3, 1), ty = f(4, 1), mx = -ty, my = tx;
  const double cx = f(1, 1) - r * mx, cy = f(2, 1) - r * my;
  std::mt19937_64 rng(20261219);
  std::normal_distribution<double> gauss(0.0, 1.0);
  for (int i = 1; i <= n; ++i) {
    const double z = i == 1 ? 0 : sig_z * gauss(rng);
    const double x = i == 1 ? 0 : sig_x * gauss(rng);
    const double a = (2.0 + z) / r;
    const double ex = mx * std::cos(a) + tx * std::sin(a), ey = my * std::cos(a) + ty * std::sin(a);
    for (int j = 1; j <= 7; ++j) b.xph(j, i) = 0;
    b.xph(1, i) = cx + (r + x) * ex;
    b.xph(2, i) = cy + (r + x) * ey;
    b.xph(4, i) = b.pref;
    b.xph(5, i) = std::atan2(ty * std::cos(a) - my * std::sin(a), tx * std::cos(a) - mx * std::sin(a));
    const bool source = i == 1 || i % every == 0;
    b.xph(7, i) = source ? 1e-9 * every / n : 0;
    b.iph(1, i) = 1;
    b.iph(2, i) = 0;
    b.active(i) = 1;
    b.source(i) = source;
  }
  int err = 0;
  inila2(err);
  auto& fc = frccom;
  fc.frcshp = 2;
  fc.sigma_long = fc.sigma_rad = fc.sigma_vert = sub;
  fc.rintmi = 1e-9;
  fc.shield = 0;
  fc.shield_max = 0.3;
  fc.sbox = fc.rbox = 0.5;
  fc.loldms = false;
}

// Standard output of the evaluation (progress lines, "boxes =") goes to
// /dev/null; the figures are printed between evaluations.
class Quiet {
 public:
  Quiet() {
    std::fflush(stdout);
    saved_ = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~Quiet() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  int saved_;
};

// Slices of the mesh: whole columns whose points fit the value table, one
// column shared between neighbours.
int slices() {
  const auto& g = grncom;
  int count = 0, first = 1;
  while (true) {
    ++count;
    int last = first;
    while (last < g.nx && g.cs(last + 2) - g.cs(first) <= maxgre() - 1) ++last;
    if (last >= g.nx) return count;
    first = last;
  }
}

struct Case {
  const char* name;
  int method;  // 2 for force2
  int n;
  int every;   // every every-th particle a source; 0: the two reduced cases
  double sub;  // sub-bunch size
};

const Case cases[] = {
    {"g_to_p_10k", frc_csr_g_to_p, 10000, 1, 5e-6},    {"g_to_m_10k", frc_csr_g_to_m, 10000, 1, 5e-6},
    {"g_to_m_200k", frc_csr_g_to_m, 200000, 1, 5e-6},  {"g_to_p_200k", frc_csr_g_to_p, 200000, 1, 5e-6},
    {"g_to_p_200k_r", frc_csr_g_to_p, 200000, 0, 5e-6}, {"g_to_p_10k_f", frc_csr_g_to_p, 10000, 1, 0.2e-6},
    {"p_to_p_1k", frc_csr_p_to_p, 1000, 1, 5e-6},
};

struct Timing {
  double best, pairs;
};

Timing run(const Case& c, int runs) {
  std::vector<double> times;
  double pairs = 0, f1 = 0, f2 = 0;
  int nmesh = 0, nslice = 0, nbox = 0, nobs = 0, sources = 0;
  for (int r = 0; r < runs; ++r) {
    bend_bunch(c.n, c.every, c.sub);
    frccom.frctyp = c.method;
    grnini();
    fortio::Array<double, 2> forces({1, 3}, {1, c.n});
    int err = 0;
    double t = 0;
    {
      Quiet quiet;
      const auto t0 = clock_type::now();
      if (c.method == frc_csr_p_to_p)
        force2(ptccom.xph, ptccom.iph, 0, forces, err);
      else
        force3(c.method, ptccom.xph, ptccom.iph, 0, forces, err);
      t = seconds_since(t0);
    }
    if (err != 0) {
      std::printf("%-14s failed (err %d)\n", c.name, err);
      std::exit(1);
    }
    times.push_back(t);
    sources = 0;
    for (int i = 1; i <= c.n; ++i) sources += ptccom.source(i) != 0;
    if (c.method == frc_csr_p_to_p) {
      nobs = c.n;
    } else {
      nobs = boxcom.nobs;
      nbox = boxcom.nbox;
      nmesh = grncom.nmesh;
      nslice = slices();
    }
    pairs = static_cast<double>(sources) * nobs;
    f1 = f2 = 0;
    for (int i = 1; i <= c.n; ++i) f1 += forces(1, i), f2 += forces(2, i);
  }
  const double best = *std::min_element(times.begin(), times.end());
  std::printf("%-14s n=%7d sources=%7d sub-bunch %g um", c.name, c.n, sources, 1e6 * c.sub);
  if (c.method != frc_csr_p_to_p)
    std::printf(" mesh points=%7d slices=%3d (maxgre %d) boxes=%6d obs points=%7d", nmesh, nslice, maxgre(), nbox,
                nobs);
  std::printf(" pairs=%.3g  time:", pairs);
  for (double t : times) std::printf(" %.3f", t);
  std::printf(" s  best %.3f s (%.1f ns per pair)\n", best, 1e9 * best / pairs);
  std::printf("%-14s sum of the forces over the bunch: %.17g %.17g\n", "", f1, f2);
  std::fflush(stdout);
  return {best, pairs};
}

// The reduced cases of g_to_p_200k: their two times give the time per pair
// and the rest (mesh, boxes, polygons), projected to every particle a source.
void reduced(const Case& c, int runs) {
  Case r = c;
  r.every = 100;
  const Timing a = run(r, runs);
  r.every = 200;
  const Timing b = run(r, runs);
  const double per_pair = (a.best - b.best) / (a.pairs - b.pairs);
  const double rest = a.best - per_pair * a.pairs;
  const double full = static_cast<double>(c.n) * c.n;
  // The larger case's time per pair, its rest included, bounds the full
  // case from above; the fit of the two is the estimate (noisy on a shared
  // machine).
  std::printf("%-14s every particle a source (%.3g pairs): at most %.0f s; fit %.1f ns per pair and %.1f s besides: %.0f s\n",
              "", full, a.best / a.pairs * full, 1e9 * per_pair, rest, rest + per_pair * full);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  bool full = false;
  int runs = 1;
  std::vector<std::string> names;
  for (int a = 1; a < argc; ++a) {
    if (!std::strcmp(argv[a], "--full"))
      full = true;
    else if (!std::strcmp(argv[a], "--runs") && a + 1 < argc)
      runs = std::max(1, std::atoi(argv[++a]));
    else
      names.emplace_back(argv[a]);
  }
  for (const auto& c : cases) {
    const bool named = std::find(names.begin(), names.end(), c.name) != names.end();
    const bool heavy = !std::strcmp(c.name, "g_to_p_200k");
    if (!(names.empty() ? (!heavy || full) : named)) continue;
    if (c.every == 0)
      reduced(c, runs);
    else
      run(c, runs);
  }
  return 0;
}
