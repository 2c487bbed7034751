// Timed driver: the bunch push through a drift, a sector bend and a
// quadrupole, the loop the CSR tracker runs at every pass of every step, in
// blocks of particles on lanes and one particle at a time.
//
//   kalindor_push_bench [blocks|one]   (both by default)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kalindor/core/push_lanes.h"
#include "kalindor/driver/elements.h"
#include "kalindor/motion/geometry.h"
#include "kalindor/core/latcom.h"
#include "kalindor/core/parser.h"
#include "kalindor/core/ptccom.h"
#include "kalindor/motion/push.h"
#include "bench_clock.h"

int main(int argc, char** argv) {
  const bool blocks = argc < 2 || std::strcmp(argv[1], "one") != 0;
  const bool one = argc < 2 || std::strcmp(argv[1], "blocks") != 0;
  using namespace kalindor;
  const double u = undefined_real;
  int err = 0;
  position(0, {u, u, 0.5, u}, "undefined", false, err);
  elmbeg();
  position(2.0, {u, u, 0.4, u}, "undefined", true, err);
  elmend(1, 0, 0, 0, 0, err);
  position(0, {u, u, 0.3, u}, "undefined", false, err);
  elmbeg();
  position(0, {u, u, 0.2, u}, "undefined", true, err);
  elmend(2, 0, 0, 3.0, 0, err);
  position(0, {u, u, 1.0, u}, "undefined", false, err);
  elmbeg();

  const int n = 20000;
  ptcres(n);
  ptccom.npart = n;
  ptccom.pref = 200;
  for (int i = 1; i <= n; ++i) {
    const double f = (i % 97) / 97.0 - 0.5;
    ptccom.xph(1, i) = 1e-3 * f;
    ptccom.xph(2, i) = 1e-4 * f;
    ptccom.xph(3, i) = -1e-4 * f;
    ptccom.xph(4, i) = 200 * (1 + 1e-3 * f);
    ptccom.xph(5, i) = 1e-4 * f;
    ptccom.xph(6, i) = 0;
    ptccom.xph(7, i) = 1e-15;
  }
  inila2(err);
  fortio::Array<double, 2> x0 = ptccom.xph;
  fortio::Array<int, 2> i0 = ptccom.iph;
  fortio::Array<double, 2> fa({1, 3}, {1, n}), fb({1, 3}, {1, n});

  const double step = 0.05;
  // A force in every component, then a longitudinal one alone (the projected
  // CSR force), whose direction angles stay fixed in straight regions; each
  // pushed in blocks on the lanes and one particle at a time, the best of 3.
  const LaneIsa widest = push_lanes.isa;
  for (bool longitudinal : {false, true}) {
    fa.fill(longitudinal ? 0 : 1e-6);
    fb.fill(longitudinal ? 0 : 2e-6);
    for (int i = 1; i <= n; ++i) {
      fa(1, i) = 1e-6;
      fb(1, i) = 2e-6;
    }
    for (LaneIsa isa : {widest, LaneIsa::none}) {
      if (isa == LaneIsa::none ? !one : !blocks) continue;
      push_lanes.isa = isa;
      double best = 1e30;
      int steps = 0;
      for (int rep = 0; rep < 3; ++rep) {
        ptccom.xph = x0;
        ptccom.iph = i0;
        steps = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (double ct = 0; ct < 2.6; ct += step, ++steps)
          trkbch(n, ptccom.xph, ptccom.iph, ct, ct + step, ct, ct + step, fa, fb, true);
        best = std::min(best, bench::seconds_since(t0));
      }
      std::printf("trkbch, %s, %s: %.0f ns per particle and step (%d particles, %d steps, x1 = %.6f)\n",
                  longitudinal ? "longitudinal force" : "force in 3 components",
                  isa == LaneIsa::none ? "one at a time" : "blocks on lanes", 1e9 * best / (double(n) * steps), n,
                  steps, ptccom.xph(1, 1));
    }
  }
  push_lanes.isa = widest;
}
