// Timed driver of the projected CSR force.
//
//   projected_csr_bench [particles] [force|dipole|chicane|compressing] [one]
//
// (all four by default; "one" pushes one particle at a time instead of in
// blocks on lanes)
//
// 1. force: one force1 of a quiet-start Gaussian bunch (1 nC, 5 GeV,
//    sigma_z = 50 um) observed 2 m into a dipole of radius 10 m, sub-bunch
//    length 0.1 sigma_z: the best of 20 evaluations.
// 2. dipole: the same bunch, with a quiet-start energy spread of 1e-5,
//    tracked from 0.1 m before a 3 m dipole of radius 10 m to 0.1 m past it
//    with the projected force, sigma_long relative 0.1.
// 3. chicane: the chicane of kalindor_track_bench (four bends of radius
//    10.35 m, 200 um bunch, 5 GeV) tracked with the projected force,
//    sigma_long relative 0.1.
// 4. compressing: the same chicane (R56 = -25 mm) with a bunch chirped for
//    tenfold compression (h = -0.9 / R56) and transverse phase space of
//    normalised emittance 1 um, beta 40 / 13 m and alpha 2.6 / 1.0 at the
//    first bend.
// Each tracking case reports the push's share in ns per particle and push,
// and the parts of the run outside the push in ms per force evaluation.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kalindor/core/push_lanes.h"
#include "kalindor/core/step_timing.h"
#include "kalindor/driver/elements.h"
#include "kalindor/motion/geometry.h"
#include "kalindor/core/latcom.h"
#include "kalindor/core/parser.h"
#include "kalindor/core/ptccom.h"
#include "kalindor/core/state.h"
#include "kalindor/motion/push.h"
#include "kalindor/driver/tracker.h"
#include "kalindor/driver/trkstp.h"
#include "kalindor/forces/force1.h"
#include "kalindor/forces/forces.h"
#include "kalindor_bench.h"

namespace {

using namespace kalindor;
using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) {
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

double normal_quantile(double p) {
  double x = 0;
  for (int it = 0; it < 60; ++it) {
    const double f = 0.5 * std::erfc(-x / std::sqrt(2.0)) - p;
    const double step = f / (std::exp(-0.5 * x * x) / std::sqrt(2 * pi));
    x -= step;
    if (std::fabs(step) < 1e-14) break;
  }
  return x;
}


// The step's force evaluation, timed as a whole.
void timed_evaluation(int method, fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, double time,
                      fortio::Array<double, 2>& forces, int& err) {
  step_timed(StepTiming::evaluation, [&] { forcei(method, xph, iph, time, forces, err); });
}

// The parts of force1 in ms per evaluation.
void report_force1_parts(int evaluations) {
  const auto& t = step_timing.seconds;
  const double per = 1e3 / std::max(1, evaluations);
  std::fprintf(stderr,
               "  force1 (ms per evaluation): positions %.3f, line density %.3f, kernel %.3f, field %.3f, "
               "interpolation %.3f\n",
               per * t[StepTiming::positions], per * t[StepTiming::line_density], per * t[StepTiming::kernel],
               per * t[StepTiming::field], per * t[StepTiming::interpolation]);
}

// The parts of a tracking run of total seconds outside the push, in ms per
// force evaluation.
void report_step_timing(double total, int evaluations) {
  const auto& t = step_timing.seconds;
  const double per = 1e3 / std::max(1, evaluations);
  double inside = 0;
  for (int p = StepTiming::positions; p <= StepTiming::interpolation; ++p) inside += t[p];
  const double outside = t[StepTiming::copies] + t[StepTiming::evaluation] + t[StepTiming::step_error] +
                         t[StepTiming::finite] + push_timing.seconds;
  std::fprintf(stderr,
               "  per force evaluation (ms): evaluation %.3f (the bunch sizes and the rest %.3f), copies %.3f, "
               "step error %.3f, finite check %.3f, outside the step %.3f\n",
               per * t[StepTiming::evaluation], per * (t[StepTiming::evaluation] - inside), per * t[StepTiming::copies],
               per * t[StepTiming::step_error], per * t[StepTiming::finite], per * (total - outside));
  report_force1_parts(evaluations);
}

int one_force(int n) {
  using namespace kalindor;
  reset_state();
  int err = 0;
  const double u = undefined_real, r = 10;
  position(0, {u, u, 1.0, u}, "undefined", false, err);
  elmbeg();
  position(r, {u, u, 3.0, u}, "undefined", true, err);
  elmend(1, 0, 0, 0, 0, err);
  position(0, {u, u, 1.0, u}, "undefined", false, err);
  elmbeg();
  const double g = 5e9 / 510973.7048278002, p = std::sqrt(g * g - 1), sigz = 50e-6;
  ptcres(n);
  ptccom.npart = n;
  ptccom.pref = p;
  const auto& b = latcom.fbd;
  for (int i = 1; i <= n; ++i) {
    const double z = i == 1 ? 0.0 : sigz * normal_quantile((i - 0.5) / n);
    const double a = (2.0 + z) / r;
    bench::kalindor_particle(i, b(1, 1) + r * std::sin(a), b(2, 1) - r * (1 - std::cos(a)), -a, p, 1e-9 / n);
  }
  inila2(err);
  frccom.sigma_long = 0.1 * sigz;
  fortio::Array<double, 2> f({1, 3}, {1, n});
  double best = 1e30;
  step_timing = StepTiming{};
  step_timing.on = true;
  for (int rep = 0; rep < 20; ++rep) {
    const auto t0 = clock_type::now();
    force1(ptccom.xph, ptccom.iph, f, err);
    best = std::min(best, seconds_since(t0));
  }
  step_timing.on = false;
  if (err != 0) return 1;
  std::fprintf(stderr, "force1: %.3f ms for %d particles (best of 20); centre F1 = %.1f eV/m\n", 1e3 * best, n,
               f(1, 1) / 1.957047868709806e-06);
  report_force1_parts(20);
  return 0;
}

// Tracks the bunch to the last field boundary with the projected force,
// sigma_long relative 0.1, and reports the time.
int track_projected(const char* what, int n, double p0) {
  auto& f = frccom;
  f.frctyp = frc_projected;
  f.lrlong = true;
  f.relative_long = 0.1;
  trkcom.end_time_c0 = latcom.ctfb(latcom.nfb);
  // The rms length along the path direction at the start, for the compression.
  auto rms_length = [n] {
    double s1 = 0, s2 = 0;
    const double c = std::cos(ptccom.xph(5, 1)), sn = std::sin(ptccom.xph(5, 1));
    for (int i = 1; i <= n; ++i) {
      const double l = (ptccom.xph(1, i) - ptccom.xph(1, 1)) * c + (ptccom.xph(2, i) - ptccom.xph(2, 1)) * sn;
      s1 += l;
      s2 += l * l;
    }
    return std::sqrt(std::max(0.0, s2 / n - (s1 / n) * (s1 / n)));
  };
  const double length0 = rms_length();
  push_timing = PushTiming{};
  push_timing.on = true;
  step_timing = StepTiming{};
  step_timing.on = true;
  trkfrc.evaluate = timed_evaluation;
  const auto t0 = clock_type::now();
  int steps = 0;
  if (!bench::kalindor_time_loop(steps)) return 1;
  const double s = seconds_since(t0);
  double mean = 0;
  for (int i = 1; i <= n; ++i) mean += ptccom.xph(4, i) / p0 - 1;
  std::fprintf(stderr, "%s with projected CSR: %.2f s for %d particles, %d steps, %d force evaluations; "
               "mean delta = %.4e, rms length %.2f um -> %.2f um\n", what, s, n, steps, f.frccnt[0], mean / n,
               1e6 * length0, 1e6 * rms_length());
  std::fprintf(stderr, "  push (%s): %.2f s, %.0f ns per particle and push (%lld particle pushes)\n",
               push_lanes.isa == LaneIsa::none ? "one at a time" : "blocks on lanes", push_timing.seconds,
               1e9 * push_timing.seconds / static_cast<double>(push_timing.particles), push_timing.particles);
  report_step_timing(s, f.frccnt[0]);
  push_timing.on = false;
  step_timing.on = false;
  trkfrc.evaluate = forcei;
  return 0;
}

// The radical inverse of i in base 2: a quiet sequence in (0, 1) that does
// not follow the order of i.
double radical_inverse(int i) {
  double x = 0, b = 0.5;
  for (unsigned k = static_cast<unsigned>(i); k; k >>= 1, b *= 0.5)
    if (k & 1u) x += b;
  return x;
}

int dipole(int n) {
  using namespace kalindor;
  reset_state();
  int err = 0;
  trkini(err);
  const double u = undefined_real, r = 10;
  position(0, {u, u, 1.0, u}, "undefined", true, err);
  elmbeg();
  position(r, {u, u, 3.0, u}, "undefined", true, err);
  elmend(1, 0, 0, 0, 0, err);
  position(0, {u, u, 0.1, u}, "screen", false, err);
  elmbeg();
  if (err != 0) return 1;
  const double g = 5e9 / 510973.7048278002, p = std::sqrt(g * g - 1), sigz = 50e-6;
  ptcres(n);
  ptccom.npart = n;
  ptccom.pref = p;
  ptccom.ctptcl = 0;
  const auto& b = latcom.fbd;
  for (int i = 1; i <= n; ++i) {
    const double z = i == 1 ? 0.0 : sigz * normal_quantile((i - 0.5) / n);
    const double d = i == 1 ? 0.0 : 1e-5 * normal_quantile(radical_inverse(i - 1) + 0.5 / n);
    bench::kalindor_particle(i, b(1, 1) - 0.1 + z, b(2, 1), 0, p * (1 + d), 1e-9 / n);
  }
  inila2(err);
  if (err != 0) return 1;
  return track_projected("dipole", n, p);
}

int chicane(int n, bool compressing, bool one) {
  using namespace kalindor;
  reset_state();
  if (one) push_lanes.isa = LaneIsa::none;
  const double p0 = 5e9 * ev_to_mec;
  bench::ChicaneBunch cb;
  if (compressing) {
    const double r56 = -0.025;
    cb.chirp = -0.9 / r56;
    cb.emit_n = 1e-6;
    cb.beta_h = 40;
    cb.alpha_h = 2.6;
    cb.beta_v = 13;
    cb.alpha_v = 1.0;
  }
  if (!bench::kalindor_chicane(n, p0, cb)) return 1;
  return track_projected(compressing ? "compressing chicane" : "chicane", n, p0);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 200000;
  const std::string what = argc > 2 ? argv[2] : "all";
  if ((what == "all" || what == "force") && one_force(n) != 0) return 1;
  if ((what == "all" || what == "dipole") && dipole(n) != 0) return 1;
  const bool one = argc > 3 && std::string(argv[3]) == "one";
  if ((what == "all" || what == "chicane") && chicane(n, false, one) != 0) return 1;
  if ((what == "all" || what == "compressing") && chicane(n, true, one) != 0) return 1;
  return 0;
}
