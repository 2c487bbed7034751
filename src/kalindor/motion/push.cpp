#include "kalindor/motion/push.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "fortio/format.h"
#include "kalindor/core/explog.h"
#include "kalindor/core/fileio.h"
#include "kalindor/core/invtrig.h"
#include "kalindor/core/trig.h"
#include "kalindor/motion/geometry.h"
#include "kalindor/motion/push_block.h"
#include "kalindor/motion/push_detail.h"
#include "kalindor/motion/push_share.h"
#include "kalindor/core/latcom.h"
#include "kalindor/core/ptccom.h"

namespace kalindor {

namespace push_detail {

namespace {

double factorial(int n) {
  double f = 1;
  for (int i = 2; i <= n; ++i) f *= i;
  return f;
}

}  // namespace

MultipoleConstants multipole_constants(const double* rec) {
  const int n = static_cast<int>(rec[f_n]);
  const trig::SinCos axis = trig::sincos(rec[f_alpha0]);
  const trig::SinCos turn = trig::sincos(-n * rec[f_a]);
  return {axis.c, axis.s, rec[f_ks] / factorial(n - 1), turn.c, turn.s};
}

namespace {

// Multipole field terms H + iG at the plane position (x, y) and height z,
// with the multipole's constants m.
void multipole_at(double x, double y, double z, const double* rec, const MultipoleConstants& m, double& h,
                  double& g) {
  const int n = static_cast<int>(rec[f_n]);
  double ox = 0, oy = 0, pr = 1.0, pi = 0.0;
  multipole_offsets(x, y, z, rec[f_x0], rec[f_y0], rec[f_z0], m.ac, m.as, ox, oy);
  for (int i = 1; i < n; ++i) multipole_power(ox, oy, true, pr, pi);
  multipole_scaled(pr, pi, m.k, m.tc, m.ts, h, g);
}

// Self-force interpolated linearly in c*t between the two evaluations.
void interpolated_force(double t, const double* rec, double f[3]) {
  for (int j = 0; j < 3; ++j) f[j] = force_at(t, rec[f_ta], rec[f_tb], rec[f_fa + j], rec[f_fb + j]);
}

// eqmstr of a straight multipole (n >= 2), the multipole's constants m given.
void multipole_rates(double t, const double* y, double* dydt, const double* rec, const MultipoleConstants& m) {
  double f[3];
  interpolated_force(t, rec, f);
  const double p = y[3], th = y[4], ps = y[5];
  const trig::SinCos e = trig::sincos(ps), d = trig::sincos(th);
  double h = 0, g = 0;
  multipole_at(y[0], y[1], y[2], rec, m, h, g);
  const trig::SinCos rel = trig::sincos(rec[f_alpha0] - th);
  multipole_terms(p, e.c, e.s, d.c, d.s, rel.c, rel.s, f[0], f[1], f[2], h, g, dydt[0], dydt[1], dydt[2], dydt[3],
                  dydt[4], dydt[5]);
}

// Which field region r carries, moving forward (fwd) or backward; fills the
// field part of the record.
Field region_field(int r, bool fwd, double* rec, double& strength) {
  for (int j = f_b; j < nfield; ++j) rec[j] = 0;
  strength = 0;
  const int n = latcom.nfb;
  if (r < 2 || r > n) return Field::straight;
  const int kind = latcom.elm(1, r);
  const int code = latcom.elm(2, r);
  const double pref = ptccom.pref;
  if (code == 0) {
    const double radius = latcom.fbd(8, r);
    if (radius == 0) return Field::straight;
    rec[f_b] = pref / radius;
    return Field::arc;
  }
  if (code == 1) {
    // A thin element acts by its matrix where it stands; the region before it
    // is a drift.
    if (kind == 0) return Field::straight;
    const int ie = latcom.elm(3, r);
    const int order = ie >= 1 && ie <= ilalen ? latcom.ila(ie) : 0;
    if (order < 1) {
      std::printf(" multipole with invalid azimuthal order\n");
      return Field::straight;
    }
    const int re = latcom.elm(4, r);  // h, v, S, alpha end at re
    const double h = latcom.rla(re - 3);
    const double v = latcom.rla(re - 2);
    strength = latcom.rla(re - 1);
    const double alpha = latcom.rla(re);
    if (order == 1) {
      rec[f_b] = pref * strength;
      return rec[f_b] == 0 ? Field::straight : Field::arc;
    }
    const int kb = fwd ? r - 1 : r;
    const double bx = latcom.fbd(1, kb), by = latcom.fbd(2, kb);
    const double c = latcom.fbd(3, kb), s = latcom.fbd(4, kb);
    rec[f_n] = order;
    rec[f_x0] = bx - h * s;
    rec[f_y0] = by + h * c;
    rec[f_alpha0] = trig::atan2(s, c);
    rec[f_z0] = v;
    rec[f_ks] = strength * pref;
    rec[f_a] = alpha;
    return Field::multipole;
  }
  if (!pshcom.warned_free) {
    std::printf(" nothing implemented for this case\n");
    pshcom.warned_free = true;
  }
  return Field::straight;
}

// Sub-steps of the Runge-Kutta integration over a path length len.
int substeps(Field field, double len, const double* rec, double strength) {
  double m;
  if (field == Field::arc) {
    m = std::fabs(len) / (0.02 * std::fabs(rec[f_rho]));
  } else if (field == Field::multipole && strength != 0) {
    const int n = static_cast<int>(rec[f_n]);
    m = std::fabs(len * strength * explog::pow(0.1, n - 1) / factorial(n - 1) * 10) / 0.02;
  } else {
    m = std::fabs(len) / 0.04;
  }
  // Guards the conversion; no physical advance comes near this count.  A
  // particle whose state is not a number (at rest, its direction undefined)
  // has no path to divide: one step carries it to the end of the advance.
  const double cap = std::numeric_limits<int>::max() - 1;
  if (std::isnan(m))
    m = 0;
  else if (!(m < cap))
    m = cap;
  return static_cast<int>(m) + 1;
}

}  // namespace

Field region_setup(int r, double* rec, double& strength) { return region_field(r, true, rec, strength); }

int substeps_to(const double* y, Field field, const double* rec, double strength, double t, double t_end) {
  const double beta = std::sqrt(1 / (1 / (y[3] * y[3]) + 1));
  return substeps(field, beta * trig::cos(y[5]) * (t_end - t), rec, strength);
}

namespace {

// A boundary search gives up on a boundary that lies more sub-steps ahead
// than this (40 km of straight path): a particle heading almost along the
// boundary line, or at rest, would otherwise be integrated for hours.
constexpr int max_search_substeps = 1000000;

Motion motion(const double* y) {
  const double p = y[3];
  Motion m;
  m.beta = std::sqrt(1 / (1 / (p * p) + 1));
  // A particle in the bending plane (the common case) needs no elevation terms.
  if (y[5] == 0) {
    m.cps = 1;
    m.sps = 0;
  } else {
    const trig::SinCos e = trig::sincos(y[5]);
    m.cps = e.c;
    m.sps = e.s;
  }
  if (y[4] == 0) {
    m.cth = 1;
    m.sth = 0;
  } else {
    const trig::SinCos d = trig::sincos(y[4]);
    m.cth = d.c;
    m.sth = d.s;
  }
  return m;
}

// Without self-force the motion in a field-free straight region is a
// straight line and in a bend a helix about the field direction: the
// Runge-Kutta steps reproduce both to rounding, so they are taken in closed
// form.  mo is the particle's motion at t; rates are the derivatives of the
// six values at t_end, as eqmstr gives them.
void integrate_free(double* y, Field field, double* rec, const Motion& mo, double t, double t_end,
                    double* rates) {
  const double dt = t_end - t;
  if (field != Field::arc) {
    rates[0] = mo.beta * mo.cps * mo.cth;
    rates[1] = mo.beta * mo.cps * mo.sth;
    rates[2] = mo.beta * mo.sps;
    rates[3] = rates[4] = rates[5] = 0;
    y[0] += dt * rates[0];
    y[1] += dt * rates[1];
    y[2] += dt * rates[2];
    return;
  }
  const double p = y[3];
  const double gam = std::sqrt(1 + p * p);
  const double dth = -rec[f_b] / gam;
  const double rho = rec[f_rho];
  // Along the particle's own circle the displacement (a, d) stays zero but
  // for the rounding of its rate.
  const double a = dt * (mo.beta * mo.cps + rho * dth);
  const double xs = y[0], ys = y[1], ths = y[4];
  const double th = ths + dth * dt;
  y[2] += dt * (mo.beta * mo.sps);
  y[4] = th;
  const double chord = 2 * rho * trig::sin(-(th - ths) / 2);
  const trig::SinCos dir = trig::sincos(th), mid = trig::sincos((ths + th) / 2);
  const double cth = dir.c, sth = dir.s;
  y[0] = xs + chord * mid.c + a * cth;
  y[1] = ys + chord * mid.s + a * sth;
  rates[0] = mo.beta * mo.cps * cth;
  rates[1] = mo.beta * mo.cps * sth;
  rates[2] = mo.beta * mo.sps;
  rates[3] = 0;
  rates[4] = 0 / (p * mo.cps) - rec[f_b] / gam;
  rates[5] = 0;
}

// The sines and cosines of the direction angles last evaluated: a stage of
// the integration in a straight region whose angles have not changed (no
// transverse force) takes them from here, with the values they had.
struct Angles {
  double th = std::numeric_limits<double>::quiet_NaN(), cth = 0, sth = 0;
  double ps = std::numeric_limits<double>::quiet_NaN(), cps = 0, sps = 0;
};

// eqmstr of a field-free straight region (n <= 1), the same operations in
// the same order, with the angles' sines and cosines from the cache.
inline void straight_rates(double t, const double* y, double* dydt, const double* rec, Angles& a) {
  double f[3];
  interpolated_force(t, rec, f);
  const double p = y[3];
  if (!(y[4] == a.th)) {
    a.th = y[4];
    const trig::SinCos d = trig::sincos(a.th);
    a.cth = d.c;
    a.sth = d.s;
  }
  if (!(y[5] == a.ps)) {
    a.ps = y[5];
    const trig::SinCos e = trig::sincos(a.ps);
    a.cps = e.c;
    a.sps = e.s;
  }
  straight_terms(p, a.cps, a.sps, a.cth, a.sth, f[0], f[1], f[2], rec[f_b], dydt[0], dydt[1], dydt[2], dydt[3],
                 dydt[4], dydt[5]);
}

// rkdumb with rk4 over the six values of a straight region, step for step
// the same arithmetic as with eqmstr, whose values rates(t, y, dydt) gives.
template <class Rates>
void rk_fixed(double* y, double t1, double t2, int nstep, Rates rates) {
  double dydt[6], dyt[6], dym[6], yt[6];
  const double h = (t2 - t1) / nstep;
  const double hh = h * 0.5, h6 = h / 6.0;
  double t = t1;
  for (int k = 0; k < nstep; ++k) {
    rates(t, y, dydt);
    const double th = t + hh;
    for (int i = 0; i < 6; ++i) yt[i] = y[i] + hh * dydt[i];
    rates(th, yt, dyt);
    for (int i = 0; i < 6; ++i) yt[i] = y[i] + hh * dyt[i];
    rates(th, yt, dym);
    for (int i = 0; i < 6; ++i) {
      yt[i] = y[i] + h * dym[i];
      dym[i] += dyt[i];
    }
    rates(t + h, yt, dyt);
    for (int i = 0; i < 6; ++i) y[i] = y[i] + h6 * (dydt[i] + dyt[i] + 2.0 * dym[i]);
    if (t + h == t) fipaus("stepsize not significant in rkdumb");
    t += h;
  }
}

// Integrates the particle from t to t_end inside its region.
void integrate(double* y, Field field, double* rec, double strength, double t, double t_end) {
  const int nsub = substeps_to(y, field, rec, strength, t, t_end);
  if (t + (t_end - t) / nsub == t) return;
  if (field == Field::straight) {
    // The direction angles' sines and cosines are taken again while the
    // angles have not changed.
    Angles a;
    rk_fixed(y, t, t_end, nsub, [&](double tt, const double* yy, double* d) { straight_rates(tt, yy, d, rec, a); });
    return;
  }
  if (field != Field::arc) {
    if (rec[f_n] <= 1) {
      rkdumb(y, 6, t, t_end, nsub, eqmstr, rec, nfield);
      return;
    }
    // The multipole's axis and turn are taken once for the whole integration.
    const MultipoleConstants m = multipole_constants(rec);
    rk_fixed(y, t, t_end, nsub, [&](double tt, const double* yy, double* d) { multipole_rates(tt, yy, d, rec, m); });
    return;
  }
  // In an arc the particle's own circle is carried exactly and only the
  // displacement from it is integrated.
  const double xs = y[0], ys = y[1], ths = y[4];
  y[0] = 0;
  y[1] = 0;
  rec[f_x0] -= xs;
  rec[f_y0] -= ys;
  rkdumb(y, 6, t, t_end, nsub, eqmarc, rec, nfield);
  rec[f_x0] += xs;
  rec[f_y0] += ys;
  from_own_circle(y, rec[f_rho], xs, ys, ths);
}

// The search leaves the particle as it was and reports the boundary
// unreachable.
Advance give_up(const AdvanceState& s, double* y, bool& crossed) {
  for (int j = 0; j < 6; ++j) y[j] = s.y0[j];
  crossed = s.crossed0;
  return Advance::unreachable;
}

// c*t at which the particle would reach boundary kb of its arc along its own
// circle.  NaN when there is no estimate.
//
// In a bend of more than half a turn (arc, the particle's progress round it
// `progress`) the meeting point is taken on the turn where the exit line may
// be crossed.
double crossing_estimate(const double* y, const Motion& mo, const double* rec, int kb, bool fwd, double t,
                         double arc, double progress) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double bx = latcom.fbd(1, kb), by = latcom.fbd(2, kb);
  const double nx = latcom.fbd(5, kb), ny = latcom.fbd(6, kb);
  const double vh = mo.beta * mo.cps;
  const double cth = mo.cth, sth = mo.sth;  // of the direction y[4]
  const double rho = rec[f_rho];
  const double nn = nx * nx + ny * ny;
  const double e = ((y[0] - bx) * nx + (y[1] - by) * ny) / nn;
  const double sig = e / rho + (nx * sth - ny * cth) / nn;
  if (!(sig * sig <= 1)) return nan;
  const double q = std::sqrt(1 - sig * sig);
  const double turn = 2 * pi * std::fabs(rho);
  // The circle meets the line twice; the region is left where it crosses
  // along the normal, forward into the next region or backward into the
  // one before (the other meeting point is where an arc of more than half a
  // turn passes the line from its far side).
  const double dx = q * nx - sig * ny;
  const double dy = q * ny + sig * nx;
  const double phi = trig::atan2(cth * dy - sth * dx, cth * dx + sth * dy);
  double len = -rho * phi;
  if (fwd && len < 0) len += turn;
  if (!fwd && len > 0) len -= turn;
  if (arc > 0) {
    const double turned = std::fabs(len / rho);
    const double short_by = fwd ? arc - pi - (progress + turned) : progress - turned - pi;
    if (short_by > 0) len += (fwd ? 1 : -1) * std::ceil(short_by / (2 * pi)) * turn;
  }
  return t + len / vh;
}

}  // namespace

bool region_alone(int r) {
  const int n = latcom.nfb;
  if (r < 2 || r > n) return false;
  const int code = latcom.elm(2, r);
  if (code == 0) return false;
  if (code != 1) return true;  // "nothing implemented for this case"
  if (latcom.elm(1, r) == 0) return false;
  const int ie = latcom.elm(3, r);
  return !(ie >= 1 && ie <= ilalen && latcom.ila(ie) >= 1);  // "multipole with invalid azimuthal order"
}

double long_arc(int r) {
  if (r < 2 || r > latcom.nfb || latcom.elm(2, r) != 0) return 0;
  const double radius = latcom.fbd(8, r);
  if (radius == 0) return 0;
  const double turn = (latcom.fbd(7, r) - latcom.fbd(7, r - 1)) / std::fabs(radius);
  return turn > pi ? turn : 0;
}

double arc_progress(int r, int turns, double theta) {
  // The path's direction at the bend's entrance; the bend turns clockwise
  // for a positive radius.
  const double entrance = trig::atan2(latcom.fbd(4, r - 1), latcom.fbd(3, r - 1));
  const double sense = latcom.fbd(8, r) > 0 ? 1 : -1;
  return sense * (entrance + 2 * pi * turns - theta);
}

int arc_turns(int r, double theta, double expected) {
  const double entrance = trig::atan2(latcom.fbd(4, r - 1), latcom.fbd(3, r - 1));
  const double sense = latcom.fbd(8, r) > 0 ? 1 : -1;
  const double k = std::round((theta - entrance + sense * expected) / (2 * pi));
  // A direction that is not a number, or beyond any count, has no turns.
  return std::fabs(k) < 1e9 ? static_cast<int>(k) : 0;
}

bool advance_begin(AdvanceState& s, double* y, int r, int turns, bool& crossed, double ct, double target,
                   double t_a, double t_b, const double* fa, const double* fb, bool use_force, bool search,
                   Advance& out) {
  const double t = ct, big_t = target;
  s.t = t;
  s.big_t = big_t;
  s.rates_given = false;
  out = Advance::done;
  if (t == big_t) return false;
  const bool fwd = big_t > t;
  s.fwd = fwd;
  const int n = latcom.nfb;
  s.ahead = fwd ? r <= n : r > 1;
  s.kb = fwd ? r : r - 1;
  const int kb = s.kb;

  double* rec = s.rec;
  if (use_force) {
    rec[f_ta] = t_a;
    rec[f_tb] = t_b;
    for (int j = 0; j < 3; ++j) {
      rec[f_fa + j] = fa[j];
      rec[f_fb + j] = fb[j];
    }
  } else {
    rec[f_ta] = 0;
    rec[f_tb] = 1;
    for (int j = 0; j < 6; ++j) rec[f_fa + j] = 0;
  }
  s.strength = 0;
  const Field field = region_field(r, fwd, rec, s.strength);
  s.field = field;
  const double b = rec[f_b];
  s.b = b;

  // Where the search cannot succeed the particle is left as it is.
  if (search)
    for (int j = 0; j < 6; ++j) s.y0[j] = y[j];
  s.crossed0 = crossed;

  if (crossed && field == Field::arc) {
    const int ke = fwd ? r - 1 : r;
    const double phie = trig::atan2(latcom.fbd(6, ke), latcom.fbd(5, ke));
    y[5] -= b * y[2] * trig::tan(y[4] - phie) / y[3];
  }
  s.free = !use_force && field != Field::multipole;
  const Motion mo = motion(y);
  s.mo = mo;
  if (field == Field::arc) rec[f_rho] = y[3] * mo.cps / b;
  s.arc_turn = field == Field::arc ? long_arc(r) : 0;
  const double progress = s.arc_turn > 0 ? arc_progress(r, turns, y[4]) : 0;
  const bool open = s.arc_turn == 0 || exit_open(s.arc_turn, progress, fwd);

  s.t_end = big_t;
  if (s.ahead) {
    s.bx = latcom.fbd(1, kb);
    s.by = latcom.fbd(2, kb);
    s.nx = latcom.fbd(5, kb);
    s.ny = latcom.fbd(6, kb);
    const double bx = s.bx, by = s.by, nx = s.nx, ny = s.ny;
    const double gap = (bx - y[0]) * nx + (by - y[1]) * ny;  // > 0: before the line
    // In an arc the far side of the line is also where a bend of more than
    // half a turn starts: there the line is reached only moving along its
    // normal.
    const bool reached =
        open && (fwd ? gap <= 0 : gap >= 0) && (field != Field::arc || nx * mo.cth + ny * mo.sth > 0);
    // A particle farther from the line than it can travel in this advance
    // (no faster than light, along any path) is known not to reach it: its
    // straight-line or circle estimate would lie beyond the target.
    const bool far = fwd && !search && gap > (big_t - t) * (1 + 1e-9);
    const double tc = far                   ? std::numeric_limits<double>::infinity()
                      : field != Field::arc ? t + gap / (nx * mo.cth + ny * mo.sth) / (mo.beta * mo.cps)
                                            : crossing_estimate(y, mo, rec, kb, fwd, t, s.arc_turn, progress);
    const bool usable = std::isfinite(tc) && (fwd ? tc <= big_t : tc >= big_t);
    const bool onward = fwd ? tc >= t : tc <= t;
    if (reached) {
      s.t_end = t;  // on or past the line already: it crosses at once
    } else if (usable && onward) {
      s.t_end = tc;
    } else if (search) {
      out = give_up(s, y, crossed);
      return false;
    }
    if (search && !(substeps_to(y, field, rec, s.strength, t, s.t_end) <= max_search_substeps)) {
      out = give_up(s, y, crossed);
      return false;
    }
  }
  return true;
}

void advance_integrate(AdvanceState& s, double* y) {
  if (s.free)
    integrate_free(y, s.field, s.rec, s.mo, s.t, s.t_end, s.dydt);
  else
    integrate(y, s.field, s.rec, s.strength, s.t, s.t_end);
}

Advance advance_end(AdvanceState& s, double* y, int& r, int& turns, bool& crossed, double& ct, bool search) {
  const double t_end = s.t_end, big_t = s.big_t;
  const bool fwd = s.fwd, free = s.free;
  const Field field = s.field;
  double* rec = s.rec;
  double* dydt = s.dydt;
  if (!s.ahead) {
    ct = t_end;
    crossed = false;
    return Advance::done;
  }

  if (!free && !s.rates_given) eqmstr(t_end, y, dydt, rec, nfield);
  const double bx = s.bx, by = s.by, nx = s.nx, ny = s.ny;
  const double gap = (bx - y[0]) * nx + (by - y[1]) * ny;
  const double rate = nx * dydt[0] + ny * dydt[1];
  const bool reached = (fwd ? gap <= 0 : gap >= 0) && (field != Field::arc || rate > 0);
  double delta = 0;
  // The rest of the way to the target without a crossing.
  const auto on_to_target = [&] {
    if (t_end == big_t) return;
    if (free)
      integrate_free(y, field, rec, motion(y), t_end, big_t, dydt);
    else
      integrate(y, field, rec, s.strength, t_end, big_t);
  };
  if (s.arc_turn > 0 && !exit_open(s.arc_turn, arc_progress(r, turns, y[4]), fwd)) {
    // More than half a turn from the end of a long bend: where the particle
    // meets the exit line it is not leaving the bend.
    if (search) return give_up(s, y, crossed);
    on_to_target();
    ct = big_t;
    crossed = false;
    return Advance::done;
  }
  if (reached) {
    // At or past the line: back onto it along the motion when it moves
    // across the line, else crossed where it stands.  It is never moved
    // back before the advance began: a particle that starts the advance
    // past the line (one far from the path, where the lines of a bend
    // cross) crosses where it stands, not hours of c*t earlier.
    delta = rate > 0 ? gap / rate : 0;
    if (fwd ? t_end + delta < s.t : t_end + delta > s.t) delta = s.t - t_end;
  } else if (rate <= 0) {
    // Moving away from the line: no crossing in this advance.
    if (search) return give_up(s, y, crossed);
    on_to_target();
    ct = big_t;
    crossed = false;
    return Advance::done;
  } else {
    if (t_end == big_t) {
      ct = big_t;
      crossed = false;
      return Advance::done;
    }
    delta = gap / rate;
    const bool before_target = fwd ? t_end + delta < big_t : t_end + delta > big_t;
    if (!before_target) {
      for (int j = 0; j < 6; ++j) y[j] += (big_t - t_end) * dydt[j];
      ct = big_t;
      crossed = false;
      return Advance::done;
    }
  }
  for (int j = 0; j < 6; ++j) y[j] += delta * dydt[j];
  ct = t_end + delta;
  crossed = true;
  if (field == Field::arc) {
    const double phix = trig::atan2(ny, nx);
    y[5] += s.b * y[2] * trig::tan(y[4] - phix) / y[3];
  }
  r += fwd ? 1 : -1;
  // Entering a long bend, at its entrance moving forward or at its end
  // moving backward.
  if (const double arc = long_arc(r); arc > 0) turns = arc_turns(r, y[4], fwd ? 0 : arc);
  return Advance::done;
}

namespace {

Advance advance(double* y, int& r, int& turns, bool& crossed, double& ct, double target, double t_a, double t_b,
                const double* fa, const double* fb, bool use_force, bool search) {
  AdvanceState s;
  Advance out = Advance::done;
  if (!advance_begin(s, y, r, turns, crossed, ct, target, t_a, t_b, fa, fb, use_force, search, out)) return out;
  advance_integrate(s, y);
  return advance_end(s, y, r, turns, crossed, ct, search);
}

}  // namespace

}  // namespace push_detail

using namespace push_detail;

void eqmstr(double t, const double* y, double* dydt, const double* rec, int) {
  if (rec[f_n] > 1) {
    multipole_rates(t, y, dydt, rec, multipole_constants(rec));
    return;
  }
  double f[3];
  interpolated_force(t, rec, f);
  const double p = y[3], th = y[4], ps = y[5];
  const trig::SinCos e = trig::sincos(ps), d = trig::sincos(th);
  straight_terms(p, e.c, e.s, d.c, d.s, f[0], f[1], f[2], rec[f_b], dydt[0], dydt[1], dydt[2], dydt[3], dydt[4],
                 dydt[5]);
}

void eqmarc(double t, const double* y, double* dydt, const double* rec, int) {
  double f[3];
  interpolated_force(t, rec, f);
  const double a = y[0], d = y[1], p = y[3], th = y[4], ps = y[5];
  const trig::SinCos e = trig::sincos(ps);
  const double cps = e.c;
  if (rec[f_n] < 2) {
    arc_terms(p, a, d, cps, e.s, f[0], f[1], f[2], rec[f_b], rec[f_rho], dydt[0], dydt[1], dydt[2], dydt[3],
              dydt[4], dydt[5]);
    return;
  }
  const double gam = std::sqrt(1 + p * p);
  const double beta = std::sqrt(1 / (1 / (p * p) + 1));
  const trig::SinCos dir = trig::sincos(th);
  const double x = a * dir.c - d * dir.s;
  const double yy = a * dir.s + d * dir.c;
  double h = 0, g = 0;
  multipole_at(x, yy, y[2], rec, multipole_constants(rec), h, g);
  const trig::SinCos rel = trig::sincos(rec[f_alpha0] - th);
  const double dth = f[1] / (p * cps) - (g * rel.s * e.s + h * cps) / (gam * cps);
  const double dps = f[2] / p + g * rel.c / gam;
  dydt[0] = beta * cps + (rec[f_rho] + d) * dth;
  dydt[1] = -a * dth;
  dydt[2] = beta * e.s;
  dydt[3] = f[0];
  dydt[4] = dth;
  dydt[5] = dps;
}

void rk4(const double* y, const double* dydt, int nvar, double t, double h, double* yout, Derivs derivs,
         const double* rec, int nrec) {
  constexpr int nmax = 50;
  double yt[nmax] = {}, dyt[nmax], dym[nmax];
  const double hh = h * 0.5, h6 = h / 6.0, th = t + hh;
  for (int i = 0; i < nvar; ++i) yt[i] = y[i] + hh * dydt[i];
  derivs(th, yt, dyt, rec, nrec);
  for (int i = 0; i < nvar; ++i) yt[i] = y[i] + hh * dyt[i];
  derivs(th, yt, dym, rec, nrec);
  for (int i = 0; i < nvar; ++i) {
    yt[i] = y[i] + h * dym[i];
    dym[i] += dyt[i];
  }
  derivs(t + h, yt, dyt, rec, nrec);
  for (int i = 0; i < nvar; ++i) yout[i] = y[i] + h6 * (dydt[i] + dyt[i] + 2.0 * dym[i]);
}

void rkdumb(double* y, int nvar, double t1, double t2, int nstep, Derivs derivs, const double* rec,
            int nrec) {
  constexpr int nmax = 50;
  double dydt[nmax], yout[nmax];
  const double h = (t2 - t1) / nstep;
  double t = t1;
  for (int k = 0; k < nstep; ++k) {
    derivs(t, y, dydt, rec, nrec);
    rk4(y, dydt, nvar, t, h, yout, derivs, rec, nrec);
    for (int i = 0; i < nvar; ++i) y[i] = yout[i];
    if (t + h == t) fipaus("stepsize not significant in rkdumb");
    t += h;
  }
}

void trkone(double* y, int& r, int& turns, bool& crossed, double& ct, double ct_target, double t_a, double t_b,
            const double* fa, const double* fb, bool use_force) {
  advance(y, r, turns, crossed, ct, ct_target, t_a, t_b, fa, fb, use_force, false);
}

Advance trkone_search(double* y, int& r, int& turns, bool& crossed, double& ct, double ct_target) {
  return advance(y, r, turns, crossed, ct, ct_target, 0, 1, nullptr, nullptr, false, true);
}

int placed_turns(int r, const double* y) {
  const double arc = long_arc(r);
  // In a bend of a turn or more the direction and the place tell where on
  // the circle the particle is, not on which turn: the first is taken.
  return arc > 0 ? arc_turns(r, y[4], std::fmin(arc / 2, pi)) : 0;
}

bool placed_short_of_exit(int r, const double* y) { return short_of_exit(r, y, placed_turns(r, y)); }

bool long_bend(int r) { return long_arc(r) > 0; }

int turns_beside(int r, const double* y, const double* other, int other_turns) {
  return long_arc(r) > 0 ? arc_turns(r, y[4], arc_progress(r, other_turns, other[4])) : 0;
}

bool short_of_exit(int r, const double* y, int turns) {
  const double arc = long_arc(r);
  return arc > 0 && !exit_open(arc, arc_progress(r, turns, y[4]), true);
}

void thin_map(int k, double* y) {
  int found = 0;
  double m[16], geo[4];
  thnmap(k, found, m, geo);
  if (found != 1) return;
  const double bx = geo[0], by = geo[1], c = geo[2], s = geo[3];
  const double phi = trig::atan2(s, c);
  const double v[4] = {(y[1] - by) * c - (y[0] - bx) * s, trig::tan(y[4] - phi), y[2],
                       trig::tan(y[5]) / trig::cos(y[4] - phi)};
  double w[4];
  for (int i = 0; i < 4; ++i) {
    w[i] = 0;
    for (int j = 0; j < 4; ++j) w[i] += m[i + 4 * j] * v[j];
  }
  y[0] = bx - s * w[0];
  y[1] = by + c * w[0];
  y[2] = w[2];
  y[4] = phi + trig::atan(w[1]);
  y[5] = trig::asin(w[3] / std::sqrt(1 + w[1] * w[1] + w[3] * w[3]));
}

void push_detail::trkone_from(double* y, int& r, int& turns, double ct, double ct_target, double t_a, double t_b,
                              const double* fa, const double* fb, bool use_force, bool crossed) {
  while (ct_target > ct) {
    trkone(y, r, turns, crossed, ct, ct_target, t_a, t_b, fa, fb, use_force);
    if (crossed) thin_map(r - 1, y);
  }
}

void push_detail::push_local(int npart, fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, double ct_now,
                             double ct_target, double t_a, double t_b, const fortio::Array<double, 2>& fa,
                             const fortio::Array<double, 2>& fb, bool use_force) {
  if (use_force && push_lanes.isa != LaneIsa::none) {
    // With a self-force the bunch goes in blocks of particles on lanes.
    push_blocks(npart, xph, iph, ct_now, ct_target, t_a, t_b, fa, fb);
    return;
  }
  for (int i = 1; i <= npart; ++i) {
    const double* pa = use_force ? &fa(1, i) : nullptr;
    const double* pb = use_force ? &fb(1, i) : nullptr;
    trkone_from(&xph(1, i), iph(1, i), iph(2, i), ct_now, ct_target, t_a, t_b, pa, pb, use_force, false);
  }
}

namespace {

// Runs the push of npart particles, timed when push_timing is on.
template <class Push>
void timed_push(int npart, Push push) {
  const auto t0 = push_timing.on ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  push();
  if (push_timing.on) {
    push_timing.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    push_timing.particles += npart;
  }
}

}  // namespace

void trkbch(int npart, fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, double ct_now,
            double ct_target, double t_a, double t_b, const fortio::Array<double, 2>& fa,
            const fortio::Array<double, 2>& fb, bool use_force) {
  if (!(ct_target > ct_now)) return;
  timed_push(npart, [&] {
    if (!push_shared(npart, xph, iph, ct_now, ct_target, t_a, t_b, fa, fb, use_force))
      push_local(npart, xph, iph, ct_now, ct_target, t_a, t_b, fa, fb, use_force);
  });
}

void trkbch_copy(int npart, const fortio::Array<double, 2>& xph0, const fortio::Array<int, 2>& iph0,
                 fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, double ct_now, double ct_target,
                 double t_a, double t_b, const fortio::Array<double, 2>& fa, const fortio::Array<double, 2>& fb,
                 bool use_force) {
  if (!(ct_target > ct_now && use_force && push_lanes.isa != LaneIsa::none && !push_divided(npart))) {
    if (npart >= 1) {
      std::copy_n(&xph0(1, 1), 7L * npart, &xph(1, 1));
      std::copy_n(&iph0(1, 1), 2L * npart, &iph(1, 1));
    }
    trkbch(npart, xph, iph, ct_now, ct_target, t_a, t_b, fa, fb, use_force);
    return;
  }
  timed_push(npart, [&] { push_blocks(npart, xph, iph, ct_now, ct_target, t_a, t_b, fa, fb, &xph0, &iph0); });
}

void dutarr(const fortio::Array<double, 2>& xph, const fortio::Array<int, 2>& iph, double ct, int i, int k,
            double& ct_arrival, int& found, bool report) {
  found = 0;
  int r = iph(1, i), turns = iph(2, i);
  if (r > k) return;
  double y[6];
  for (int j = 0; j < 6; ++j) y[j] = xph(j + 1, i);
  double t = ct;
  bool crossed = false;
  while (r <= k) {
    if (trkone_search(y, r, turns, crossed, t, t + 1e300) == Advance::unreachable) {
      if (report)
        fortio::write(stdout, "(' dutarr: particle',I9,' does not reach field boundary',I4,2X,A)", i, k,
                      marker_name(k));
      return;
    }
  }
  found = 1;
  ct_arrival = t;
}

}  // namespace kalindor
