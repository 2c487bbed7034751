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

#include "kalindor/driver/elements.h"
#include "kalindor/motion/geometry.h"
#include "kalindor/core/latcom.h"
#include "kalindor/core/parser.h"
#include "kalindor/core/ptccom.h"
#include "kalindor/driver/tracker.h"
#include "kalindor/driver/trkstp.h"
#include "kalindor_bench.h"

int main(int argc, char** argv) {
  using namespace kalindor;
  const int n = argc > 1 ? std::atoi(argv[1]) : 200000;
  if (!bench::kalindor_chicane(n, 5e9 * ev_to_mec)) return 1;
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
