// Timed driver: the time loop of the CSR tracker without self-forces and with
// the step control's defaults, 200,000 particles of 5 GeV (sigma_z = 200 um,
// sigma_delta = 1e-5) through a chicane of four rectangular bends (0.5 m
// projected, radius 10.35 m, signs + - - +; projected drifts 1, 5, 1, 5, 2 m).
// Every bend boundary is a duty boundary, so the run includes the duty
// look-ahead that pushes every particle to each of them.
//
//   kalindor_track_bench [particles]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "kalindor/driver/elements.h"
#include "kalindor/driver/geometry.h"
#include "kalindor/driver/latcom.h"
#include "kalindor/driver/parser.h"
#include "kalindor/driver/ptccom.h"
#include "kalindor/driver/tracker.h"
#include "kalindor/driver/trkstp.h"
#include "kalindor_bench.h"

int main(int argc, char** argv) {
  using namespace kalindor;
  const int n = argc > 1 ? std::atoi(argv[1]) : 200000;
  const double u = undefined_real;
  int err = 0;
  trkini(err);

  // Boundaries are the lines X = const; the bends have faces square to the X axis.
  const double radius[4] = {10.35, -10.35, -10.35, 10.35};
  const double drift[5] = {1, 5, 1, 5, 2};
  double x = 0;
  for (int b = 0; b < 4; ++b) {
    x += drift[b];
    position(0, {x, 0, u, u}, "undefined", true, err);
    elmbeg();
    x += 0.5;
    position(radius[b], {x, 0, u, u}, "undefined", true, err);
    elmend(1, 0, 0, 0, 0, err);
  }
  x += drift[4];
  position(0, {x, 0, u, u}, "screen", false, err);
  elmbeg();
  if (err != 0) return 1;

  const double p0 = 5e9 * ev_to_mec;
  std::mt19937_64 rng(12345);
  std::normal_distribution<double> gauss(0.0, 1.0);
  ptcres(n);
  ptccom.npart = n;
  ptccom.pref = p0;
  ptccom.ctptcl = 0;
  for (int i = 1; i <= n; ++i) {
    const double z = i == 1 ? 0 : 200e-6 * gauss(rng);
    const double d = i == 1 ? 0 : 1e-5 * gauss(rng);
    ptccom.xph(1, i) = z;
    ptccom.xph(2, i) = 0;
    ptccom.xph(3, i) = 0;
    ptccom.xph(4, i) = p0 * (1 + d);
    ptccom.xph(5, i) = 0;
    ptccom.xph(6, i) = 0;
    ptccom.xph(7, i) = 1e-9 / n;
    ptccom.active(i) = 1;
    ptccom.source(i) = 1;
  }
  inila2(err);
  if (err != 0) return 1;
  trkcom.end_time_c0 = latcom.ctfb(latcom.nfb);

  using clock = std::chrono::steady_clock;
  const auto t0 = clock::now();
  int steps = 0;
  if (!bench::kalindor_time_loop(steps)) return 1;
  const auto t1 = clock::now();
  const double s = std::chrono::duration<double>(t1 - t0).count();
  std::fprintf(stderr,
               "time loop: %.2f s for %d particles, %d steps (%.0f ns per particle and step); "
               "ct = %.6f, x1 = %.9f, y1 = %.9f, y2 = %.12e\n",
               s, n, steps, 1e9 * s / (double(n) * steps), ptccom.ctptcl, ptccom.xph(1, 1), ptccom.xph(2, 1),
               ptccom.xph(2, 2));
  return 0;
}
