// What the CSR tracker's benchmarks share: the chicane of four rectangular
// bends with its Gaussian bunch, the long dipole of the force evaluations,
// and the time loop of a run, from the bunch's c*t to the end time, with the
// step lines sent to /dev/null.
#pragma once

#include <cmath>
#include <cstdio>
#include <random>

#include "kalindor/driver/elements.h"
#include "kalindor/motion/geometry.h"
#include "kalindor/core/latcom.h"
#include "kalindor/core/parser.h"
#include "kalindor/core/ptccom.h"
#include "kalindor/core/state.h"
#include "kalindor/driver/tracker.h"
#include "kalindor/driver/trkstp.h"

namespace bench {

// Particle i at (x, y) heading at angle ang with momentum p and charge q, active
// and a field source.
inline void kalindor_particle(int i, double x, double y, double ang, double p, double q) {
  using namespace kalindor;
  for (int j = 1; j <= 7; ++j) ptccom.xph(j, i) = 0;
  ptccom.xph(1, i) = x;
  ptccom.xph(2, i) = y;
  ptccom.xph(4, i) = p;
  ptccom.xph(5, i) = ang;
  ptccom.xph(7, i) = q;
  ptccom.iph(1, i) = 1;
  ptccom.iph(2, i) = 0;
  ptccom.active(i) = 1;
  ptccom.source(i) = 1;
}

// A fresh state and the lattice of the force evaluations: a 1 m drift, a
// bend of radius 10 m over 3 m of path, a 1 m drift.
inline void kalindor_long_dipole() {
  using namespace kalindor;
  reset_state();
  // A field boundary ds further along the path, ending an element of radius
  // r (r = 0: beginning one).
  auto boundary = [](double r, double ds) {
    int err = 0;
    position(r, {undefined_real, undefined_real, ds, undefined_real}, "undefined", r != 0, err);
    if (r == 0)
      elmbeg();
    else
      elmend(1, 0, 0, 0, 0, err);
  };
  boundary(0, 1);
  boundary(10, 3);
  boundary(0, 1);
}

// What a chicane bunch carries besides its length and energy spread: a
// linear chirp delta = -chirp * (distance ahead of the reference), and
// transverse phase space of normalised emittance emit_n in both planes with
// the given Twiss values at the first bend.
struct ChicaneBunch {
  double chirp = 0;  // 1/m
  double emit_n = 0;
  double beta_h = 1, alpha_h = 0, beta_v = 1, alpha_v = 0;
};

// The chicane: four bends of 0.5 m projected length, radius 10.35 m, signs
// + - - +, between projected drifts of 1, 5, 1, 5, 2 m; the boundaries are the
// lines X = const, so the bends have faces square to the X axis.  Then n
// particles of momentum p0 (sigma_z = 200 um, sigma_delta = 1e-5, 1 nC), the
// first on the reference, placed in the lattice.  false when the lattice or
// the placement fails.
inline bool kalindor_chicane(int n, double p0, const ChicaneBunch& cb = {}) {
  using namespace kalindor;
  const double u = undefined_real;
  int err = 0;
  trkini(err);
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
  if (err != 0) return false;
  std::mt19937_64 rng(12345);
  std::normal_distribution<double> gauss(0.0, 1.0);
  ptcres(n);
  ptccom.npart = n;
  ptccom.pref = p0;
  ptccom.ctptcl = 0;
  // Geometric emittance, and a point of phase space (offset, slope) of one
  // plane at the first bend, drifted back over the 1 m before it.
  const double emit = cb.emit_n / p0;
  auto plane = [&](double beta, double alpha, double& u0, double& slope) {
    const double a = gauss(rng), b = gauss(rng);
    const double ub = std::sqrt(emit * beta) * a;
    slope = std::sqrt(emit / beta) * (b - alpha * a);
    u0 = ub - drift[0] * slope;
  };
  for (int i = 1; i <= n; ++i) {
    const double z = i == 1 ? 0 : 200e-6 * gauss(rng);
    const double d = i == 1 ? 0 : 1e-5 * gauss(rng) - cb.chirp * z;
    kalindor_particle(i, z, 0, 0, p0 * (1 + d), 1e-9 / n);
    if (i > 1 && cb.emit_n > 0) {
      double uh = 0, sh = 0, uv = 0, sv = 0;
      plane(cb.beta_h, cb.alpha_h, uh, sh);
      plane(cb.beta_v, cb.alpha_v, uv, sv);
      ptccom.xph(2, i) = uh;
      ptccom.xph(5, i) = std::atan(sh);
      ptccom.xph(3, i) = uv;
      ptccom.xph(6, i) = std::atan(sv);
    }
  }
  inila2(err);
  return err == 0;
}

// Steps the bunch as the driver does; steps counts them.  false when a step
// fails.
inline bool kalindor_time_loop(int& steps) {
  using namespace kalindor;
  std::fflush(stdout);
  if (!std::freopen("/dev/null", "w", stdout)) return false;
  double ct = ptccom.ctptcl;
  bool first = true, cont = true;
  int err = 0;
  steps = 0;
  while (cont) {
    double step_error = 0;
    trkadv(ct, step_error, err);
    if (err != 0) return false;
    stpnxt(ct, first, cont);
    ++steps;
  }
  return true;
}

}  // namespace bench
