// What the push of one particle (push.cpp) and the block push over lanes of
// particles (push_block.cpp) share: the field record, the two halves of an
// advance around its integration, and the right-hand sides of the field-free
// straight region and of the arc written once for one particle, so that a
// lane computes exactly what the push of one particle computes.
#pragma once

#include <cmath>

#include "kalindor/core/constants.h"
#include "kalindor/core/trig.h"
#include "kalindor/motion/push.h"

namespace kalindor::push_detail {

// Places of the field record.
enum : int {
  f_ta = 0,
  f_tb = 1,
  f_fa = 2,
  f_fb = 5,
  f_b = 8,
  f_rho = 9,
  f_n = 10,
  f_x0 = 11,
  f_y0 = 12,
  f_z0 = 13,
  f_ks = 14,
  f_a = 15,
  f_alpha0 = 16
};

enum class Field { straight, arc, multipole };

// Whether the selection of the field of region r, moving forward, writes a
// message (an unusable element type or multipole order).
bool region_alone(int r);

// The direction terms of a particle's velocity, as the right-hand sides
// compute them.
struct Motion {
  double beta, cps, sps, cth, sth;
};

// An advance of one particle between its start and its integration: where
// it ends (t_end) and what the integration and the crossing need.
struct AdvanceState {
  double rec[nfield];
  Field field = Field::straight;
  double strength = 0, b = 0;
  double t = 0, big_t = 0, t_end = 0;
  bool fwd = true, ahead = false, free = false;
  int kb = 0;
  double bx = 0, by = 0, nx = 0, ny = 0;
  Motion mo{};
  double dydt[6];  // the rates at t_end
  bool rates_given = false;  // dydt holds them already (else advance_end computes them)
  double y0[6];    // the state a search returns to
  bool crossed0 = false;
  double arc_turn = 0;  // the whole turn of a bend of more than half a turn (0 in any other region)
};

// Bends of more than half a turn.  The exit line of such a bend also passes
// through its first part (the whole entrance lies beyond the exit line for a
// bend of more than three quarters of a turn, and a bend of more than a turn
// meets the line on every turn), so the line alone cannot tell the exit: a
// particle's progress round the bend, the angle its direction has turned
// since the bend's entrance, says whether it is near the end.  Its direction
// angle is carried unreduced through a bend, so the progress follows from
// the direction and the particle's whole turns (the second integer of its
// iph record), which are set as it enters the bend.
//
// The whole turn of region r (rad) when it is a bend of more than half a
// turn, else 0.
double long_arc(int r);
// The progress round bend r of a particle with direction theta and the
// whole turns `turns`.
double arc_progress(int r, int turns, double theta);
// The whole turns that give a particle with direction theta in bend r the
// progress nearest `expected` (0 at the entrance, the bend's turn at its end).
int arc_turns(int r, double theta, double expected);
// Whether the exit line of a bend of turn arc may be crossed at progress
// `progress`: moving forward within the last half turn, backward within the
// first.
inline bool exit_open(double arc, double progress, bool fwd) {
  return fwd ? progress >= arc - pi : progress <= pi;
}

// The first half of the advance of trkone: false when the advance has
// ended already (out holds its result), else the state is ready for the
// integration from s.t to s.t_end.  turns: the particle's whole turns in a
// bend (see long_arc).
bool advance_begin(AdvanceState& s, double* y, int r, int turns, bool& crossed, double ct, double target, double t_a,
                   double t_b, const double* fa, const double* fb, bool use_force, bool search, Advance& out);

// The integration of the advance from s.t to s.t_end, in closed form or by
// Runge-Kutta.
void advance_integrate(AdvanceState& s, double* y);

// The second half: the crossing of the boundary ahead, or the rest of the way
// to the target.
Advance advance_end(AdvanceState& s, double* y, int& r, int& turns, bool& crossed, double& ct, bool search);

// The push of one particle of trkbch from ct to ct_target: advance after
// advance, with the map of every thin element it crosses.  crossed: the
// particle has just entered its region.
void trkone_from(double* y, int& r, int& turns, double ct, double ct_target, double t_a, double t_b,
                 const double* fa, const double* fb, bool use_force, bool crossed);

// The push of trkbch on this process alone (with ct_target > ct_now).
void push_local(int npart, fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, double ct_now,
                double ct_target, double t_a, double t_b, const fortio::Array<double, 2>& fa,
                const fortio::Array<double, 2>& fb, bool use_force);

// The field record of region r moving forward (places f_b on) and its kind,
// as the advance selects them.
Field region_setup(int r, double* rec, double& strength);

// Sub-steps of the Runge-Kutta integration of the particle from t to t_end.
int substeps_to(const double* y, Field field, const double* rec, double strength, double t, double t_end);

// The self-force at c*t t, linear between f_a at t_a and f_b at t_b: the
// weight of f_a at t, and the force of that weight.
[[gnu::always_inline]] inline double force_weight(double t, double t_a, double t_b) { return (t_b - t) / (t_b - t_a); }
[[gnu::always_inline]] inline double weighted_force(double w, double f_a, double f_b) { return w * f_a + (1 - w) * f_b; }
[[gnu::always_inline]] inline double force_at(double t, double t_a, double t_b, double f_a, double f_b) {
  return weighted_force(force_weight(t, t_a, t_b), f_a, f_b);
}

// The right-hand side of a field-free straight region and of a uniform field
// in the fixed frame (eqmstr for n <= 1): momentum p, the direction terms,
// the force f and the field term b.
[[gnu::always_inline]] inline void straight_terms(double p, double cps, double sps, double cth, double sth,
                                                   double f0, double f1, double f2, double b, double& d0,
                                                   double& d1, double& d2, double& d3, double& d4, double& d5) {
  const double gam = std::sqrt(1 + p * p);
  const double beta = std::sqrt(1 / (1 / (p * p) + 1));
  d0 = beta * cps * cth;
  d1 = beta * cps * sth;
  d2 = beta * sps;
  d3 = f0;
  d4 = f1 / (p * cps) - b / gam;
  d5 = f2 / p;
}

// The right-hand side in an arc of a uniform field (eqmarc for n <= 1): the
// displacement (a, d) from the particle's own circle of radius rho.
[[gnu::always_inline]] inline void arc_terms(double p, double a, double d, double cps, double sps, double f0,
                                              double f1, double f2, double b, double rho, double& d0, double& d1,
                                              double& d2, double& d3, double& d4, double& d5) {
  const double gam = std::sqrt(1 + p * p);
  const double beta = std::sqrt(1 / (1 / (p * p) + 1));
  const double dth = f1 / (p * cps) - b / gam;
  const double dps = f2 / p;
  d0 = beta * cps + (rho + d) * dth;
  d1 = -a * dth;
  d2 = beta * sps;
  d3 = f0;
  d4 = dth;
  d5 = dps;
}

// What a multipole's field terms take from its record: the direction (ac, as)
// of its axis, k = k_S / (n - 1)! and (tc, ts) = e^(-i n a).
struct MultipoleConstants {
  double ac, as, k, tc, ts;
};
MultipoleConstants multipole_constants(const double* rec);

// The field terms H + iG of a multipole of order n at the plane position
// (x, y) and height z: (k_S / (n - 1)!) (X + iY)^(n - 1) e^(-i n a), with the
// offsets X, Y from its axis (origin x0, y0, z0, direction (ac, as)), in
// three parts that lanes of particles take in turn.  The offsets:
[[gnu::always_inline]] inline void multipole_offsets(double x, double y, double z, double x0, double y0, double z0,
                                                      double ac, double as, double& ox, double& oy) {
  // Horizontal to the left of the axis, vertical.
  ox = (y - y0) * ac - (x - x0) * as;
  oy = z - z0;
}
// One more factor X + iY of the power (pr, pi) when on, as std::complex
// multiplies.
[[gnu::always_inline]] inline void multipole_power(double ox, double oy, bool on, double& pr, double& pi) {
  const double qr = pr * ox - pi * oy, qi = pr * oy + pi * ox;
  pr = on ? qr : pr;
  pi = on ? qi : pi;
}
// The power times k = k_S / (n - 1)! and (tc, ts) = e^(-i n a).
[[gnu::always_inline]] inline void multipole_scaled(double pr, double pi, double k, double tc, double ts, double& h,
                                                     double& g) {
  const double sr = k * pr, si = k * pi;
  h = sr * tc - si * ts;
  g = sr * ts + si * tc;
}

// The right-hand side in a straight multipole (eqmstr for n >= 2) from the
// field terms h, g and the sine and cosine (rs, rc) of alpha0 - theta.
[[gnu::always_inline]] inline void multipole_terms(double p, double cps, double sps, double cth, double sth,
                                                    double rc, double rs, double f0, double f1, double f2, double h,
                                                    double g, double& d0, double& d1, double& d2, double& d3,
                                                    double& d4, double& d5) {
  const double gam = std::sqrt(1 + p * p);
  const double beta = std::sqrt(1 / (1 / (p * p) + 1));
  d0 = beta * cps * cth;
  d1 = beta * cps * sth;
  d2 = beta * sps;
  d3 = f0;
  d4 = f1 / (p * cps) - (g * rs * sps + h * cps) / (gam * cps);
  d5 = f2 / p + g * rc / gam;
}

// Back from the displacement (a, d) off the particle's own circle of radius
// rho, begun at (xs, ys), to the position (x, y) in the plane: the chord of
// the circle plus the displacement, given the sine of minus half the turn
// and the sines and cosines of the direction and of the chord's direction.
[[gnu::always_inline]] inline void own_circle_position(double a, double d, double rho, double xs, double ys,
                                                        double sin_half, double dc, double ds, double mc, double ms,
                                                        double& x, double& y) {
  const double chord = 2 * rho * sin_half;
  x = xs + chord * mc + (a * dc - d * ds);
  y = ys + chord * ms + (a * ds + d * dc);
}
// The half turn and the chord's direction of an arc from ths to th.
[[gnu::always_inline]] inline double minus_half_turn(double th, double ths) { return -(th - ths) / 2; }
[[gnu::always_inline]] inline double chord_direction(double th, double ths) { return (ths + th) / 2; }

// The same for y, with the displacement in y[0], y[1] and the direction y[4].
inline void from_own_circle(double* y, double rho, double xs, double ys, double ths) {
  const double th = y[4];
  const double sin_half = trig::sin(minus_half_turn(th, ths));
  const trig::SinCos dir = trig::sincos(th), mid = trig::sincos(chord_direction(th, ths));
  own_circle_position(y[0], y[1], rho, xs, ys, sin_half, dir.c, dir.s, mid.c, mid.s, y[0], y[1]);
}

}  // namespace kalindor::push_detail
