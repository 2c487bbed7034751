// Timed driver of the field library.
//
//   fieldlib_bench [particles]   (default 100; the bunch the source belongs to)
//
// A bunch of 5 GeV electrons, sigma_z = 50 um, quiet-start offsets along the
// path, observed 2 m into a 3 m dipole of radius 10 m (drift 1 m before and
// after), sphere sub-bunches of sigma_long = 5 um:
// one fldfrc of the bunch-centre source at the next particle moved 10 um and
// 1 mm outwards across the path, free and with shielding plates 3 mm apart
// (best of 20); then one force2 of the whole bunch.  Then force2 of the
// chicane's bunch of kalindor_bench.h (sphere sub-bunches of 20 um) in its
// first bend, in the drift behind it and in the second bend: behind a bend
// each pair's integration runs back over the source's path through the bend,
// with about 15 times the integrand evaluations of a pair inside it, at
// about the same cost per evaluation.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "fortio/array.h"
#include "kalindor/motion/geometry.h"
#include "kalindor/core/latcom.h"
#include "kalindor/core/ptccom.h"
#include "kalindor/motion/push.h"
#include "kalindor/fieldlib/fldlib.h"
#include "kalindor/forces/forces.h"
#include "kalindor/fieldlib/path.h"
#include "kalindor/forces/subbunch.h"

#include "bench_clock.h"
#include "kalindor_bench.h"

namespace {

using namespace kalindor;
using bench::seconds_since;
using clock_type = std::chrono::steady_clock;

// n particles on the arc of radius 10 m, 2 m into it, 0.5 sigma apart
// around the centre (particle 1) with Gaussian charges of 1 nC.
void bend_bunch(int n) {
  bench::kalindor_long_dipole();
  ptcres(n);
  auto& b = ptccom;
  b.npart = n;
  b.pref = std::sqrt(std::pow(5e9 / 510973.7048278002, 2) - 1);
  const auto& f = latcom.fbd;
  const double r = 10, sig = 50e-6;
  double sum = 0;
  for (int i = 1; i <= n; ++i) {
    const int k = i == 1 ? 0 : (i % 2 ? -(i / 2) : i / 2);
    const double off = 4.0 * sig * k / n * 2;
    const double a = (2.0 + off) / r;
    const double tx = f(3, 1), ty = f(4, 1), nx = -ty, ny = tx;  // turning to the right
    b.xph(1, i) = f(1, 1) + r * std::sin(a) * tx - r * (1 - std::cos(a)) * nx;
    b.xph(2, i) = f(2, 1) + r * std::sin(a) * ty - r * (1 - std::cos(a)) * ny;
    b.xph(3, i) = 0;
    b.xph(4, i) = b.pref;
    b.xph(5, i) = std::atan2(std::cos(a) * ty - std::sin(a) * ny, std::cos(a) * tx - std::sin(a) * nx);
    b.xph(6, i) = 0;
    b.xph(7, i) = std::exp(-0.5 * off * off / (sig * sig));
    sum += b.xph(7, i);
    b.iph(1, i) = 1;
    b.active(i) = 1;
    b.source(i) = 1;
  }
  for (int i = 1; i <= n; ++i) b.xph(7, i) *= 1e-9 / sum;
  int err = 0;
  inila2(err);
  auto& fc = frccom;
  fc.frctyp = frc_csr_p_to_p;
  fc.frcshp = 2;
  fc.sigma_long = fc.sigma_rad = fc.sigma_vert = 5e-6;
  fc.rintmi = 1e-9;
  fc.shield_max = 0.3;
}

// One fldfrc of the centre source's sub-bunch at particle 2 moved `off`
// outwards across the path, the library set up as force2 does: the best of
// 20.
double one_fldfrc(double shield, double off) {
  frccom.shield = shield;
  auto& b = ptccom;
  fortio::Array<double, 2> f({1, 3}, {1, 1});
  const int n = b.npart;
  b.npart = 1;
  b.active(1) = 0;  // the library's settings only: no observation point
  int err = 0;
  std::FILE* out = std::freopen("/dev/null", "w", stdout);
  force2(b.xph, b.iph, 0, f, err);
  b.npart = n;
  b.active(1) = 1;
  (void)out;
  setpth(&b.xph(1, 1), b.iph(1, 1), latcom.nfb, 0);
  const double phi = b.xph(5, 2);
  const double x = b.xph(1, 2) + off * std::sin(phi), y = b.xph(2, 2) - off * std::cos(phi);
  double r[3], dir[3], t = 0;
  pthptc(x, y, 0, phi, 0, 0, r, dir, t);
  const double g = std::sqrt(b.xph(4, 2) * b.xph(4, 2) + 1);
  std::array<double, 14> F{};
  double best = 1e300;
  for (int k = 0; k < 20; ++k) {
    const auto t0 = clock_type::now();
    fldfrc(t, {r[0], r[1], r[2]}, g, {dir[0], dir[1], dir[2]}, F);
    best = std::min(best, seconds_since(t0));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 100;
  bend_bunch(n);
  for (const double off : {1e-5, 1e-3}) {
    const double free_s = one_fldfrc(0, off);
    const double shield_s = one_fldfrc(3e-3, off);
    std::fprintf(stderr, "fldfrc %6.0f um off the path: free %10.1f us, shield 3 mm %10.1f us\n", 1e6 * off,
                 1e6 * free_s, 1e6 * shield_s);
  }
  // One force2: every particle observed in the field of every sub-bunch,
  // each on its own path (once: it is long).
  frccom.shield = 0;
  fortio::Array<double, 2> forces({1, 3}, {1, n});
  int err = 0;
  std::FILE* out = std::freopen("/dev/null", "w", stdout);
  const auto t0 = clock_type::now();
  force2(ptccom.xph, ptccom.iph, 0, forces, err);
  const double t_force2 = seconds_since(t0);
  (void)out;
  std::fprintf(stderr, "force2 of %d particles, free: %10.3f s (%.1f us per pair)\n", n, t_force2,
               1e6 * t_force2 / (static_cast<double>(n) * n));
  if (err != 0) return 1;
  // The same in the compressing chicane's bunch (200 um long, sphere
  // sub-bunches of 20 um, a tenth of its length as relative_long 0.1 gives),
  // tracked without forces to points of the chicane.
  for (const double ct : {1.25, 3.5, 7.75}) {
    reset_state();
    if (!bench::kalindor_chicane(n, 5e9 * ev_to_mec)) return 1;
    trkbch(n, ptccom.xph, ptccom.iph, 0, ct, 0, 1, forces, forces, false);
    auto& fc = frccom;
    fc.frctyp = frc_csr_p_to_p;
    fc.frcshp = 2;
    fc.sigma_long = fc.sigma_rad = fc.sigma_vert = 20e-6;
    fc.rintmi = 1e-9;
    const auto t1 = clock_type::now();
    force2(ptccom.xph, ptccom.iph, ct, forces, err);
    const double t_chicane = seconds_since(t1);
    if (err != 0) return 1;
    std::fprintf(stderr, "force2 of %d particles in the chicane at c*t = %.2f m: %10.3f s (%.1f us per pair)\n", n,
                 ct, t_chicane, 1e6 * t_chicane / (static_cast<double>(n) * n));
  }
  return 0;
}
