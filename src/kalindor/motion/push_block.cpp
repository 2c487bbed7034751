#include "kalindor/motion/push_block.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "kalindor/core/explog.h"
#include "kalindor/core/fileio.h"
#include "kalindor/core/latcom.h"
#include "kalindor/core/trig.h"
#include "kalindor/motion/push_detail.h"

namespace kalindor {

namespace {

using push_detail::AdvanceState;
using push_detail::Field;
using push_detail::f_b;
using push_detail::f_fa;
using push_detail::f_fb;
using push_detail::f_a;
using push_detail::f_alpha0;
using push_detail::f_n;
using push_detail::f_ks;
using push_detail::f_rho;
using push_detail::f_x0;
using push_detail::f_y0;
using push_detail::f_z0;

constexpr int B = push_block_size;
using Lanes = double[6][B];
using LaneForce = double[3][B];  // the self-force's three components

// What lane j integrates: nothing, a field-free straight region, an arc, a
// straight multipole.
enum Kind { straight_lane, arc_lane, multipole_lane };
constexpr double no_lane = -1;

// Where a particle of the block stands: its advance is on the lanes, it has
// reached the target, it has crossed a boundary and goes on, or it is pushed
// alone at the end of the block (from where it stands).
enum Lane { on_lanes, at_target, going_on, alone };

// The field of a region as the block's first advances take it: its record
// (places f_b on) and kind, a multipole's strength, 0.1^(n-1) and (n-1)!,
// whether the region goes alone and whether it is a bend of more than half a
// turn.
struct RegionSlot {
  double rec[nfield];
  Field field = Field::straight;
  double strength = 0, mpow = 1, mfact = 1;
  bool alone = false, long_bend = false;
};

struct Block {
  int n = 0;                  // particles in the block
  Lane lane[B];
  double ct[B];               // the c*t a particle off the lanes has reached
  bool crossed[B];            // it has just entered its region
  bool long_bend[B];          // its region at the start is a bend of more than half a turn
  AdvanceState st[B];         // the advances begun particle by particle
  bool begun[B];              // st holds the particle's advance (else the lanes and its region slot do)
  alignas(64) double alone_end[B];  // 1: the advance is ended particle by particle whatever its lanes show
  int slot[B];                // the region slot of a first advance on the lanes
  RegionSlot regions[B];      // the regions of the block's first advances
  alignas(64) double xs[B], ys[B], ths[B];  // start of an arc's own circle
  int pauses[B];              // sub-steps that no longer changed c*t
  alignas(64) double kind[B];   // no_lane, straight_lane or arc_lane
  alignas(64) double nsub[B];   // Runge-Kutta sub-steps
  alignas(64) double t[B], h[B];
  alignas(64) double t_end[B];  // where the advance ends
  alignas(64) Lanes rates;      // the rates at t_end, as eqmstr gives them
  alignas(64) double b[B], rho[B];
  alignas(64) double fa[3][B], fb[3][B];
  alignas(64) Lanes y;
  // A multipole's order, origin, axis angle and the constants of its terms.
  int nmax = 0;
  alignas(64) double mn[B], mx0[B], my0[B], mz0[B], malpha0[B];
  alignas(64) double mac[B], mas[B], mk[B], mtc[B], mts[B];
  // What the start of the advance needs: the boundary ahead (ahead 1, its
  // point and normal), a multipole's strength, 0.1^(n-1) and (n-1)!, and the
  // lanes whose crossing estimate is made particle by particle.
  alignas(64) double ahead[B], bx[B], by[B], nx[B], ny[B];
  alignas(64) double ms[B], mp[B], mf[B];
  alignas(64) double estimate[B];
};

// The sines and cosines of one angle per lane, last evaluated at the angle
// held: a stage whose angles are those held takes them from here, with the
// values they had.
struct LaneAngles {
  alignas(64) double at[B], c[B], s[B];
};

// The elevation and direction angles of the lanes at the start of the
// advance with their sines and cosines, as the start computed them: the
// first stage of the integration and the rates at its end take them from
// here when their angles have the same bits.
struct StartAngles {
  LaneAngles elev, dir;
  bool held = false;  // they are the angles of this advance's start
};

// The number of lanes j for which when(j) holds.  The count is summed as an
// integer so that the loop runs on vector registers: an or of booleans over
// the lanes is compiled one lane at a time, with a branch per lane.
template <class When>
[[gnu::always_inline]] inline int lanes_where(When when) {
  int n = 0;
  // Kept a loop for the vectoriser: unrolled first, it is compiled lane by
  // lane.
#pragma GCC unroll 1
  for (int j = 0; j < B; ++j) n += when(j) ? 1 : 0;
  return n;
}

// Sines and cosines of the lanes' angles x.  Where every angle lies within
// the kernel's first quadrant (the common case: directions near the axis)
// its reduction is left out, which leaves the values as they are.
[[gnu::always_inline]] inline void lane_sincos(const double* x, double* c, double* s) {
  if (lanes_where([&](int j) { return !(std::fabs(x[j]) < trig::unreduced_limit); }) == 0) {
    for (int j = 0; j < B; ++j) {
      const trig::SinCos sc = trig::sincos_unreduced(x[j]);
      c[j] = sc.c;
      s[j] = sc.s;
    }
    return;
  }
  alignas(64) double kc[B], ks[B];
  for (int j = 0; j < B; ++j) {
    const trig::SinCos sc = trig::sincos_kernel(x[j]);
    kc[j] = sc.c;
    ks[j] = sc.s;
  }
  for (int j = 0; j < B; ++j) {
    c[j] = kc[j];
    s[j] = ks[j];
  }
  if (lanes_where([&](int j) { return !trig::in_kernel_range(x[j]); }) != 0)
    for (int j = 0; j < B; ++j)
      if (!trig::in_kernel_range(x[j])) {
        const trig::SinCos sc = trig::sincos_outside(x[j]);
        c[j] = sc.c;
        s[j] = sc.s;
      }
}

// a := the start's angles when every lane's angle x has their bits (so that
// their sines and cosines are those of x), else the angles no lane holds.
[[gnu::always_inline]] inline void seed_angles(const double* x, const StartAngles& held, const LaneAngles& start,
                                               LaneAngles& a) {
  if (held.held && lanes_where([&](int j) {
        return std::bit_cast<std::uint64_t>(x[j]) != std::bit_cast<std::uint64_t>(start.at[j]);
      }) == 0) {
    a = start;
    return;
  }
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  for (int j = 0; j < B; ++j) a.at[j] = nan;
}

[[gnu::always_inline]] inline void angles_of(const double* x, LaneAngles& a) {
  if (lanes_where([&](int j) { return !(x[j] == a.at[j]); }) == 0) return;
  for (int j = 0; j < B; ++j) a.at[j] = x[j];
  lane_sincos(x, a.c, a.s);
}

// Whether every lane feels no transverse self-force (its interpolated force
// components 2 and 3 are +0, as they are under the projected force alone)
// and moves forward in the plane (P > 0 and P cos psi > 0).  Then the
// bending and elevation terms F2 / (P cos psi) and F3 / P are +0, the
// quotients of +0 by positive numbers, and need not be divided; where the
// field term b is +0 on every lane as well (a drift), b / gamma is +0 too.
[[gnu::always_inline]] inline bool quiet_lanes(const LaneForce& f, const Lanes& y, const LaneAngles& elev) {
  return lanes_where([&](int j) {
           const std::uint64_t transverse =
               std::bit_cast<std::uint64_t>(f[1][j]) | std::bit_cast<std::uint64_t>(f[2][j]);
           return (transverse != 0) | !(y[3][j] > 0) | !(y[3][j] * elev.c[j] > 0);
         }) == 0;
}

[[gnu::always_inline]] inline bool field_free_lanes(const Block& bl) {
  return lanes_where([&](int j) { return std::bit_cast<std::uint64_t>(bl.b[j]) != 0; }) == 0;
}

// The self-force of the lanes interpolated at the c*t tt, with one weight
// for the three components.
[[gnu::always_inline]] inline void lane_force(const Block& bl, double ta, double tb, const double* tt, LaneForce& f) {
  alignas(64) double w[B];
  for (int j = 0; j < B; ++j) w[j] = push_detail::force_weight(tt[j], ta, tb);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < B; ++j) f[i][j] = push_detail::weighted_force(w[j], bl.fa[i][j], bl.fb[i][j]);
}

// The right-hand sides of the lanes under the self-force f: rk_fixed's
// straight_rates or eqmarc.
template <Kind K>
[[gnu::always_inline]] inline void lane_rates(const Block& bl, const LaneForce& f, const Lanes& y, Lanes& d,
                                              LaneAngles& elev, LaneAngles& dir, LaneAngles& rel) {
  angles_of(y[5], elev);
  if constexpr (K == multipole_lane) {
    angles_of(y[4], dir);
    alignas(64) double off[B];
    for (int j = 0; j < B; ++j) off[j] = bl.malpha0[j] - y[4][j];
    angles_of(off, rel);
    alignas(64) double ox[B], oy[B], pr[B], pi[B], h[B], g[B];
#pragma GCC unroll 1
    for (int j = 0; j < B; ++j) {
      push_detail::multipole_offsets(y[0][j], y[1][j], y[2][j], bl.mx0[j], bl.my0[j], bl.mz0[j], bl.mac[j],
                                     bl.mas[j], ox[j], oy[j]);
      pr[j] = 1.0;
      pi[j] = 0.0;
    }
    for (int m = 1; m < bl.nmax; ++m)
#pragma GCC unroll 1
      for (int j = 0; j < B; ++j) push_detail::multipole_power(ox[j], oy[j], m < bl.mn[j], pr[j], pi[j]);
    for (int j = 0; j < B; ++j) {
      push_detail::multipole_scaled(pr[j], pi[j], bl.mk[j], bl.mtc[j], bl.mts[j], h[j], g[j]);
      push_detail::multipole_terms(y[3][j], elev.c[j], elev.s[j], dir.c[j], dir.s[j], rel.c[j], rel.s[j], f[0][j],
                                   f[1][j], f[2][j], h[j], g[j], d[0][j], d[1][j], d[2][j], d[3][j], d[4][j],
                                   d[5][j]);
    }
  } else if constexpr (K == arc_lane) {
    if (quiet_lanes(f, y, elev)) {
      // arc_terms with dth = +0 - b / gamma and dps = +0.
      for (int j = 0; j < B; ++j) {
        const double p = y[3][j], cps = elev.c[j];
        const double gam = std::sqrt(1 + p * p);
        const double beta = std::sqrt(1 / (1 / (p * p) + 1));
        const double dth = 0.0 - bl.b[j] / gam;
        d[0][j] = beta * cps + (bl.rho[j] + y[1][j]) * dth;
        d[1][j] = -y[0][j] * dth;
        d[2][j] = beta * elev.s[j];
        d[3][j] = f[0][j];
        d[4][j] = dth;
        d[5][j] = 0.0;
      }
      return;
    }
    for (int j = 0; j < B; ++j)
      push_detail::arc_terms(y[3][j], y[0][j], y[1][j], elev.c[j], elev.s[j], f[0][j], f[1][j], f[2][j], bl.b[j],
                             bl.rho[j], d[0][j], d[1][j], d[2][j], d[3][j], d[4][j], d[5][j]);
  } else {
    angles_of(y[4], dir);
    const bool quiet = quiet_lanes(f, y, elev), field_free = field_free_lanes(bl);
    if (quiet || field_free) {
      // straight_terms without a self-force across the motion, or with b = +0
      // on every lane (a drift).  Then the motion terms are as they are.
      for (int j = 0; j < B; ++j) {
        const double p = y[3][j], cps = elev.c[j];
        const double beta = std::sqrt(1 / (1 / (p * p) + 1));
        d[0][j] = beta * cps * dir.c[j];
        d[1][j] = beta * cps * dir.s[j];
        d[2][j] = beta * elev.s[j];
        d[3][j] = f[0][j];
      }
      if (quiet) {
        // d4 = +0 - b / gamma (+0 in a drift) and d5 = +0.
        for (int j = 0; j < B; ++j) d[5][j] = 0.0;
        if (field_free)
          for (int j = 0; j < B; ++j) d[4][j] = 0.0;
        else
          for (int j = 0; j < B; ++j) d[4][j] = 0.0 - bl.b[j] / std::sqrt(1 + y[3][j] * y[3][j]);
      } else {
        // In a drift b / gamma is +0 (gamma is at least 1, and no number only
        // where P is none, and then so is the bending term, which the
        // subtraction returns): the bending term stands alone, and gamma is
        // not needed.
        for (int j = 0; j < B; ++j) {
          d[4][j] = f[1][j] / (y[3][j] * elev.c[j]);
          d[5][j] = f[2][j] / y[3][j];
        }
      }
      return;
    }
    for (int j = 0; j < B; ++j)
      push_detail::straight_terms(y[3][j], elev.c[j], elev.s[j], dir.c[j], dir.s[j], f[0][j], f[1][j], f[2][j],
                                  bl.b[j], d[0][j], d[1][j], d[2][j], d[3][j], d[4][j], d[5][j]);
  }
}

// The sub-steps of the lanes of one kind: rkdumb with rk4 (or rk_fixed),
// step for step the same arithmetic, every lane for its own count of steps.
// The lanes of this kind start from the angles of the advance's start, the
// others keep them too, so the first stage finds its angles computed.
template <Kind K>
[[gnu::always_inline]] inline void lane_substeps(Block& bl, const StartAngles& start, double ta, double tb) {
  const double kind = static_cast<double>(K);
  double kmax = 0;
  for (int j = 0; j < B; ++j)
    if (bl.kind[j] == kind) kmax = std::max(kmax, bl.nsub[j]);
  if (kmax == 0) return;
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  LaneAngles elev, dir, rel;
  seed_angles(bl.y[5], start, start.elev, elev);
  seed_angles(bl.y[4], start, start.dir, dir);
  for (int j = 0; j < B; ++j) rel.at[j] = nan;
  alignas(64) Lanes k1, k2, k3, yt;
  alignas(64) double hh[B], h6[B], tm[B], te[B];
  Lanes& y = bl.y;
  for (int j = 0; j < B; ++j) {
    hh[j] = bl.h[j] * 0.5;
    h6[j] = bl.h[j] / 6.0;
  }
  // The force at the start of a sub-step is the one at the end of the
  // sub-step before, at the same c*t on every lane still integrated (the
  // others' rates are not used), and the two middle stages share theirs.
  alignas(64) LaneForce f0, fm;
  lane_force(bl, ta, tb, bl.t, f0);
  for (double k = 0; k < kmax; ++k) {
    for (int j = 0; j < B; ++j) {
      tm[j] = bl.t[j] + hh[j];
      te[j] = bl.t[j] + bl.h[j];
    }
    lane_rates<K>(bl, f0, y, k1, elev, dir, rel);
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < B; ++j) yt[i][j] = y[i][j] + hh[j] * k1[i][j];
    lane_force(bl, ta, tb, tm, fm);
    lane_rates<K>(bl, fm, yt, k2, elev, dir, rel);
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < B; ++j) yt[i][j] = y[i][j] + hh[j] * k2[i][j];
    lane_rates<K>(bl, fm, yt, k3, elev, dir, rel);
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < B; ++j) {
        yt[i][j] = y[i][j] + bl.h[j] * k3[i][j];
        k3[i][j] += k2[i][j];
      }
    lane_force(bl, ta, tb, te, f0);
    lane_rates<K>(bl, f0, yt, k2, elev, dir, rel);
    for (int i = 0; i < 6; ++i)
#pragma GCC unroll 1
      for (int j = 0; j < B; ++j) {
        const bool on = (bl.kind[j] == kind) & (k < bl.nsub[j]);
        const double next = y[i][j] + h6[j] * (k1[i][j] + k2[i][j] + 2.0 * k3[i][j]);
        y[i][j] = on ? next : y[i][j];
      }
#pragma GCC unroll 1
    for (int j = 0; j < B; ++j) {
      const bool on = (bl.kind[j] == kind) & (k < bl.nsub[j]);
      bl.pauses[j] += on & (te[j] == bl.t[j]);
      bl.t[j] = on ? te[j] : bl.t[j];
    }
  }
}

// Whether every lane on the lanes ends its advance at the target big_t short
// of the line ahead, or with no line ahead: then the advances end there
// whatever their rates at the end (round_end's first test).
[[gnu::always_inline]] inline bool short_of_lines(const Block& bl, double big_t) {
  return lanes_where([&](int j) {
           const double gap = (bl.bx[j] - bl.y[0][j]) * bl.nx[j] + (bl.by[j] - bl.y[1][j]) * bl.ny[j];
           return (bl.kind[j] != no_lane) &
                  ((bl.alone_end[j] != 0) | (bl.t_end[j] != big_t) | ((bl.ahead[j] != 0) & (gap <= 0)));
         }) == 0;
}

[[gnu::always_inline]] inline void lane_substeps(Block& bl, const StartAngles& start, double ta, double tb,
                                                 double big_t) {
  lane_substeps<straight_lane>(bl, start, ta, tb);
  lane_substeps<arc_lane>(bl, start, ta, tb);
  lane_substeps<multipole_lane>(bl, start, ta, tb);
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  LaneAngles elev, dir, rel;
  for (int j = 0; j < B; ++j) rel.at[j] = nan;
  // Arcs: back from the displacement off the own circle to the plane.
  if (lanes_where([&](int j) { return (bl.kind[j] == double{arc_lane}) & (bl.nsub[j] > 0); }) != 0) {
    alignas(64) double half[B], mid[B], hc[B], hs[B], mc[B], ms[B];
    for (int j = 0; j < B; ++j) {
      half[j] = push_detail::minus_half_turn(bl.y[4][j], bl.ths[j]);
      mid[j] = push_detail::chord_direction(bl.y[4][j], bl.ths[j]);
    }
    lane_sincos(half, hc, hs);
    for (int j = 0; j < B; ++j) dir.at[j] = bl.y[4][j];
    lane_sincos(bl.y[4], dir.c, dir.s);
    lane_sincos(mid, mc, ms);
    for (int j = 0; j < B; ++j) {
      double x = 0, y = 0;
      push_detail::own_circle_position(bl.y[0][j], bl.y[1][j], bl.rho[j], bl.xs[j], bl.ys[j], hs[j], dir.c[j],
                                       dir.s[j], mc[j], ms[j], x, y);
      const bool arc = (bl.kind[j] == double{arc_lane}) & (bl.nsub[j] > 0);
      bl.y[0][j] = arc ? x : bl.y[0][j];
      bl.y[1][j] = arc ? y : bl.y[1][j];
    }
  } else {
    seed_angles(bl.y[4], start, start.dir, dir);
  }
  // The rates at the end in the fixed frame (eqmstr): in arcs, as in straight
  // regions, they do not depend on the position in the plane.  They are
  // needed only where an advance may cross the line ahead.
  if (short_of_lines(bl, big_t)) return;
  seed_angles(bl.y[5], start, start.elev, elev);
  alignas(64) LaneForce f;
  lane_force(bl, ta, tb, bl.t_end, f);
  lane_rates<straight_lane>(bl, f, bl.y, bl.rates, elev, dir, rel);
  if (lanes_where([&](int j) { return bl.kind[j] == double{multipole_lane}; }) == 0) return;
  alignas(64) Lanes rates;
  lane_rates<multipole_lane>(bl, f, bl.y, rates, elev, dir, rel);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < B; ++j) bl.rates[i][j] = bl.kind[j] == double{multipole_lane} ? rates[i][j] : bl.rates[i][j];
}

// The same code compiled for each instruction set; vector registers hold
// lanes of 2 (SSE2), 4 (AVX2) or 8 (AVX-512) particles.  Additions,
// multiplications, divisions and square roots round alike in all three, and
// no fused multiply-add is formed, so the results do not depend on the choice.
[[gnu::target("avx512f")]] void substeps_avx512(Block& bl, const StartAngles& start, double ta, double tb,
                                                double big_t) {
  lane_substeps(bl, start, ta, tb, big_t);
}
[[gnu::target("avx2")]] void substeps_avx2(Block& bl, const StartAngles& start, double ta, double tb, double big_t) {
  lane_substeps(bl, start, ta, tb, big_t);
}
void substeps_sse2(Block& bl, const StartAngles& start, double ta, double tb, double big_t) {
  lane_substeps(bl, start, ta, tb, big_t);
}

// The start of the lanes' first advances, as advance_begin makes it for a
// particle moving forward that has not just crossed a boundary, and the
// sub-steps of its integration: where it ends (t_end), its sub-steps and
// their length.  A lane in an arc that may meet the boundary ahead in this
// advance is marked: its crossing estimate and sub-steps are made particle by
// particle.
[[gnu::always_inline]] inline void lane_begin(Block& bl, StartAngles& start, double t, double big_t) {
  constexpr double cap = std::numeric_limits<int>::max() - 1;
  start.held = true;
  for (int j = 0; j < B; ++j) {
    start.elev.at[j] = bl.y[5][j];
    start.dir.at[j] = bl.y[4][j];
  }
  lane_sincos(bl.y[5], start.elev.c, start.elev.s);
  lane_sincos(bl.y[4], start.dir.c, start.dir.s);
  const double* c5 = start.elev.c;
  const double* c4 = start.dir.c;
  const double* s4 = start.dir.s;
  // The loop runs lane by lane (its choices between quotients do not go
  // onto vector registers), so each lane forms only the quotients of its own
  // case.
  for (int j = 0; j < B; ++j) {
    const double p = bl.y[3][j];
    const double beta = std::sqrt(1 / (1 / (p * p) + 1));
    // A particle in the bending plane (the common case) needs no elevation terms.
    const bool flat = bl.y[5][j] == 0, straight_on = bl.y[4][j] == 0;
    const double c5j = c5[j];
    const double cps = flat ? 1.0 : c5j;
    const bool arc = bl.kind[j] == double{arc_lane};
    const double rho = arc ? p * cps / bl.b[j] : 0.0;
    bl.t[j] = t;
    bl.estimate[j] = 0;
    double t_end = big_t;
    if (bl.ahead[j] != 0) {
      const double cth = straight_on ? 1.0 : c4[j], sth = straight_on ? 0.0 : s4[j];
      const double nx = bl.nx[j], ny = bl.ny[j];
      const double gap = (bl.bx[j] - bl.y[0][j]) * nx + (bl.by[j] - bl.y[1][j]) * ny;
      const bool reached = gap <= 0 && (!arc || nx * cth + ny * sth > 0);
      const bool far = gap > (big_t - t) * (1 + 1e-9);
      if (reached) {
        t_end = t;
      } else if (arc) {
        // Far from the line it ends at the target; else the circle's
        // crossing is estimated particle by particle, with its sub-steps.
        if (!far) {
          bl.estimate[j] = 1;
          continue;
        }
      } else if (!far) {
        const double tc = t + gap / (nx * cth + ny * sth) / (beta * cps);
        if (std::isfinite(tc) && tc <= big_t && tc >= t) t_end = tc;
      }
    }
    // The sub-steps, as substeps_to counts them.
    const double len = beta * c5j * (t_end - t);
    double m;
    if (arc)
      m = std::fabs(len) / (0.02 * std::fabs(rho));
    else if (bl.kind[j] == double{multipole_lane} && bl.ms[j] != 0)
      m = std::fabs(len * bl.ms[j] * bl.mp[j] / bl.mf[j] * 10) / 0.02;
    else
      m = std::fabs(len) / 0.04;
    m = std::isnan(m) ? 0.0 : m;
    m = !(m < cap) ? cap : m;
    // m lies in [0, cap], where the conversion to int truncates it exactly.
    const double nsub = static_cast<double>(static_cast<int>(m)) + 1;
    const double h = (t_end - t) / nsub;
    bl.rho[j] = rho;
    bl.t_end[j] = t_end;
    bl.h[j] = h;
    bl.nsub[j] = t + h == t ? 0.0 : nsub;  // an advance too short to change c*t is not integrated
  }
}

[[gnu::target("avx512f")]] void begin_avx512(Block& bl, StartAngles& start, double t, double big_t) {
  lane_begin(bl, start, t, big_t);
}
[[gnu::target("avx2")]] void begin_avx2(Block& bl, StartAngles& start, double t, double big_t) {
  lane_begin(bl, start, t, big_t);
}
void begin_sse2(Block& bl, StartAngles& start, double t, double big_t) { lane_begin(bl, start, t, big_t); }

// The constants of the last multipole set up on the block's lanes, which
// serve the next particle in the same one.
struct MultipoleCache {
  double n = std::numeric_limits<double>::quiet_NaN(), alpha0 = 0, a = 0, ks = 0;
  push_detail::MultipoleConstants m{};
};

// Lane j in the multipole of record rec.
void set_multipole_lane(Block& bl, int j, const double* rec, MultipoleCache& cache) {
  if (!(rec[f_n] == cache.n && rec[f_alpha0] == cache.alpha0 && rec[f_a] == cache.a && rec[f_ks] == cache.ks)) {
    cache.m = push_detail::multipole_constants(rec);
    cache.n = rec[f_n];
    cache.alpha0 = rec[f_alpha0];
    cache.a = rec[f_a];
    cache.ks = rec[f_ks];
  }
  const push_detail::MultipoleConstants& m = cache.m;
  bl.mn[j] = static_cast<int>(rec[f_n]);
  bl.nmax = std::max(bl.nmax, static_cast<int>(rec[f_n]));
  bl.mx0[j] = rec[f_x0];
  bl.my0[j] = rec[f_y0];
  bl.mz0[j] = rec[f_z0];
  bl.malpha0[j] = rec[f_alpha0];
  bl.mac[j] = m.ac;
  bl.mas[j] = m.as;
  bl.mk[j] = m.k;
  bl.mtc[j] = m.tc;
  bl.mts[j] = m.ts;
}

// Lane j without a particle to integrate holds one at rest in no field.
void idle_lane(Block& bl, int j) {
  bl.kind[j] = no_lane;
  bl.nsub[j] = 0;
  bl.b[j] = bl.ahead[j] = 0;
  for (int i = 0; i < 3; ++i) bl.fa[i][j] = bl.fb[i][j] = 0;
  for (int i = 0; i < 6; ++i) bl.y[i][j] = 0;
  bl.y[3][j] = 1;
}

// The region slot of region r: its field as the advance selects it.  The
// lattice stays as it is during a push, so the slot of the region last set
// up (cache, of region cache_r) serves every later block in that region.
void region_slot(int r, RegionSlot& g, RegionSlot& cache, int& cache_r) {
  if (r == cache_r) {
    g = cache;
    return;
  }
  // Regions whose selection writes a message go alone.
  g.alone = push_detail::region_alone(r);
  g.long_bend = push_detail::long_arc(r) > 0;
  if (!g.alone) {
    g.strength = 0;
    g.field = push_detail::region_setup(r, g.rec, g.strength);
  }
  if (!g.alone && g.field == Field::multipole) {
    const int n = static_cast<int>(g.rec[f_n]);
    g.mpow = explog::pow(0.1, n - 1);
    g.mfact = 1;
    for (int m = 2; m <= n - 1; ++m) g.mfact *= m;
  }
  cache = g;
  cache_r = r;
}

// Begins the first advance of the block's particles i0.. and sets up the
// lanes of their integration, as advance_begin and integrate begin it.  A
// particle's advance is held by its lanes and its region slot; only where
// the start needs the particle alone is it begun in its AdvanceState.  The
// lanes of particles that go alone, and those beyond the block's particles,
// are idle; the others take every value that their kind of field reads.
void block_begin(Block& bl, StartAngles& start, MultipoleCache& multipoles, RegionSlot& cache, int& cache_r, int i0,
                 fortio::Array<double, 2>& xph, const fortio::Array<int, 2>& iph, double ct_now, double ct_target,
                 double t_a, double t_b, const fortio::Array<double, 2>& fa, const fortio::Array<double, 2>& fb) {
  for (int j = 0; j < B; ++j) bl.pauses[j] = 0;
  for (int j = bl.n; j < B; ++j) idle_lane(bl, j);
  bl.nmax = 0;
  // Particles in the region of the particle before take its slot.
  int last_r = -1, k = -1;
  const int nb = latcom.nfb;
  for (int j = 0; j < bl.n; ++j) {
    const int i = i0 + j;
    const double* y = &xph(1, i);
    const int r = iph(1, i);
    bl.ct[j] = ct_now;
    bl.crossed[j] = false;
    if (r != last_r) {
      last_r = r;
      region_slot(r, bl.regions[++k], cache, cache_r);
    }
    const RegionSlot& g = bl.regions[k];
    bl.slot[j] = k;
    bl.lane[j] = g.alone ? alone : on_lanes;
    bl.long_bend[j] = g.long_bend;
    bl.begun[j] = false;
    bl.alone_end[j] = g.long_bend ? 1.0 : 0.0;
    if (g.alone) {
      idle_lane(bl, j);
      continue;
    }
    bl.ahead[j] = 0;
    if (r <= nb) {
      bl.ahead[j] = 1;
      bl.bx[j] = latcom.fbd(1, r);
      bl.by[j] = latcom.fbd(2, r);
      bl.nx[j] = latcom.fbd(5, r);
      bl.ny[j] = latcom.fbd(6, r);
    }
    bl.kind[j] = static_cast<double>(g.field == Field::arc         ? arc_lane
                                     : g.field == Field::multipole ? multipole_lane
                                                                   : straight_lane);
    bl.b[j] = g.rec[f_b];
    const double* pa = &fa(1, i);
    const double* pb = &fb(1, i);
    for (int c = 0; c < 3; ++c) {
      bl.fa[c][j] = pa[c];
      bl.fb[c][j] = pb[c];
    }
    for (int c = 0; c < 6; ++c) bl.y[c][j] = y[c];
    if (g.field == Field::multipole) {
      set_multipole_lane(bl, j, g.rec, multipoles);
      bl.ms[j] = g.strength;
      bl.mp[j] = g.mpow;
      bl.mf[j] = g.mfact;
    }
  }
  switch (push_lanes.isa) {
    case LaneIsa::avx512: begin_avx512(bl, start, ct_now, ct_target); break;
    case LaneIsa::avx2: begin_avx2(bl, start, ct_now, ct_target); break;
    default: begin_sse2(bl, start, ct_now, ct_target); break;
  }
  for (int j = 0; j < bl.n; ++j) {
    if (bl.lane[j] == alone) continue;
    const int i = i0 + j;
    double* y = &xph(1, i);
    if (bl.estimate[j] != 0 || bl.long_bend[j]) {
      // The circle's crossing with the boundary ahead, particle by particle
      // (and the whole start of the advance in a bend of more than half a
      // turn, whose exit test takes the particle's progress round it).
      AdvanceState& s = bl.st[j];
      bool crossed = false;
      Advance out = Advance::done;
      push_detail::advance_begin(s, y, iph(1, i), iph(2, i), crossed, ct_now, ct_target, t_a, t_b, &fa(1, i),
                                 &fb(1, i), true, false, out);
      const int nsub = push_detail::substeps_to(y, s.field, s.rec, s.strength, s.t, s.t_end);
      bl.t_end[j] = s.t_end;
      bl.h[j] = (s.t_end - s.t) / nsub;
      bl.nsub[j] = s.t + bl.h[j] == s.t ? 0 : nsub;
      bl.rho[j] = s.rec[f_rho];
      bl.begun[j] = true;
    }
    if (bl.kind[j] == double{arc_lane} && bl.nsub[j] > 0) {
      // Only the displacement from the particle's own circle is integrated.
      bl.xs[j] = y[0];
      bl.ys[j] = y[1];
      bl.ths[j] = y[4];
      bl.y[0][j] = 0;
      bl.y[1][j] = 0;
    }
  }
}

// The advance of lane j, a first advance held by its lanes and region slot,
// as advance_begin leaves it in an AdvanceState, with the rates at its end
// given.
void lane_advance(Block& bl, int j, int r, double ct_target, double t_a, double t_b) {
  AdvanceState& s = bl.st[j];
  const RegionSlot& g = bl.regions[bl.slot[j]];
  double* rec = s.rec;
  rec[push_detail::f_ta] = t_a;
  rec[push_detail::f_tb] = t_b;
  for (int c = 0; c < 3; ++c) {
    rec[f_fa + c] = bl.fa[c][j];
    rec[f_fb + c] = bl.fb[c][j];
  }
  for (int k = f_b; k < nfield; ++k) rec[k] = g.rec[k];
  rec[f_rho] = bl.rho[j];
  s.field = g.field;
  s.strength = g.strength;
  s.b = rec[f_b];
  s.t = bl.ct[j];
  s.big_t = ct_target;
  s.t_end = bl.t_end[j];
  s.fwd = true;
  s.free = false;
  s.crossed0 = false;
  s.arc_turn = 0;
  s.ahead = bl.ahead[j] != 0;
  s.kb = r;
  s.bx = bl.bx[j];
  s.by = bl.by[j];
  s.nx = bl.nx[j];
  s.ny = bl.ny[j];
}

// Ends the advances on the lanes particle by particle: the crossing of the
// boundary ahead, or the rest of the way to the target.  The number of
// particles that go on into a further region.
int round_end(Block& bl, int i0, fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, double ct_target,
              double t_a, double t_b) {
  int going_on_count = 0;
  for (int j = 0; j < bl.n; ++j) {
    if (bl.lane[j] != on_lanes) continue;
    const int i = i0 + j;
    double* y = &xph(1, i);
    int& r = iph(1, i);
    if (bl.nsub[j] > 0)
      for (int c = 0; c < 6; ++c) y[c] = bl.y[c][j];
    // An advance that ends at the target short of the line ahead, or with no
    // line ahead, ends there: it has not reached the line, or it moves away
    // from it within an arc (advance_end's tests on the same values).
    const bool arc = bl.kind[j] == double{arc_lane};
    const double gap = (bl.bx[j] - bl.y[0][j]) * bl.nx[j] + (bl.by[j] - bl.y[1][j]) * bl.ny[j];
    const double rate = bl.nx[j] * bl.rates[0][j] + bl.ny[j] * bl.rates[1][j];
    const bool reached = gap <= 0 && (!arc || rate > 0);
    if (bl.alone_end[j] == 0 && bl.t_end[j] == ct_target && (bl.ahead[j] == 0 || !reached)) {
      bl.ct[j] = ct_target;
      bl.crossed[j] = false;
      bl.lane[j] = at_target;
      continue;
    }
    if (!bl.begun[j]) lane_advance(bl, j, r, ct_target, t_a, t_b);
    AdvanceState& s = bl.st[j];
    for (int c = 0; c < 6; ++c) s.dydt[c] = bl.rates[c][j];
    s.rates_given = true;
    bool crossed = false;
    double ct = s.t;
    push_detail::advance_end(s, y, r, iph(2, i), crossed, ct, false);
    if (crossed) thin_map(r - 1, y);
    bl.ct[j] = ct;
    bl.crossed[j] = crossed;
    const bool on = ct_target > ct;
    bl.lane[j] = on ? going_on : at_target;
    going_on_count += on;
  }
  return going_on_count;
}

// The lane of particle j of the block, whose advance s is begun, as the
// integration of one particle begins it.
void lane_from_advance(Block& bl, int j, const AdvanceState& s, const double* y, MultipoleCache& multipoles) {
  const double* rec = s.rec;
  bl.kind[j] = static_cast<double>(s.field == Field::arc         ? arc_lane
                                   : s.field == Field::multipole ? multipole_lane
                                                                 : straight_lane);
  bl.b[j] = rec[f_b];
  bl.rho[j] = rec[f_rho];
  bl.begun[j] = true;
  bl.alone_end[j] = s.arc_turn > 0 ? 1.0 : 0.0;
  bl.ahead[j] = s.ahead ? 1 : 0;
  bl.bx[j] = s.bx;
  bl.by[j] = s.by;
  bl.nx[j] = s.nx;
  bl.ny[j] = s.ny;
  for (int c = 0; c < 3; ++c) {
    bl.fa[c][j] = rec[f_fa + c];
    bl.fb[c][j] = rec[f_fb + c];
  }
  for (int c = 0; c < 6; ++c) bl.y[c][j] = y[c];
  const int nsub = push_detail::substeps_to(y, s.field, rec, s.strength, s.t, s.t_end);
  bl.t[j] = s.t;
  bl.t_end[j] = s.t_end;
  bl.h[j] = (s.t_end - s.t) / nsub;
  bl.nsub[j] = s.t + bl.h[j] == s.t ? 0 : nsub;
  if (s.field == Field::multipole) set_multipole_lane(bl, j, rec, multipoles);
  if (s.field == Field::arc && bl.nsub[j] > 0) {
    // Only the displacement from the particle's own circle is integrated.
    bl.xs[j] = y[0];
    bl.ys[j] = y[1];
    bl.ths[j] = y[4];
    bl.y[0][j] = 0;
    bl.y[1][j] = 0;
  }
}

// Begins the further advance of the particles that have crossed a boundary
// on the lanes, where enough of them go on for the lanes to pay (else they
// are pushed alone).  Whether any particle is on the lanes.
bool next_round(Block& bl, StartAngles& start, MultipoleCache& multipoles, int going_on_count, int i0, fortio::Array<double, 2>& xph,
                fortio::Array<int, 2>& iph, double ct_target, double t_a, double t_b,
                const fortio::Array<double, 2>& fa, const fortio::Array<double, 2>& fb) {
  if (going_on_count == 0) return false;
  const bool lanes_pay = 3 * going_on_count >= B;
  // The sines and cosines of the start are taken again in the first stage.
  start.held = false;
  bl.nmax = 0;
  for (int j = 0; j < B; ++j) {
    bl.kind[j] = no_lane;
    bl.nsub[j] = 0;
  }
  bool any = false;
  for (int j = 0; j < bl.n; ++j) {
    if (bl.lane[j] != going_on) continue;
    const int i = i0 + j;
    const int r = iph(1, i);
    // Regions whose selection writes a message go alone.
    if (!lanes_pay || push_detail::region_alone(r)) {
      bl.lane[j] = alone;
      continue;
    }
    double* y = &xph(1, i);
    AdvanceState& s = bl.st[j];
    Advance out = Advance::done;
    push_detail::advance_begin(s, y, r, iph(2, i), bl.crossed[j], bl.ct[j], ct_target, t_a, t_b, &fa(1, i),
                               &fb(1, i), true, false, out);
    lane_from_advance(bl, j, s, y, multipoles);
    bl.lane[j] = on_lanes;
    any = true;
  }
  return any;
}

// The end of the block: every particle's messages of the lanes' sub-steps
// in its turn, and the push of the particles that go alone from where they
// stand.
void block_finish(Block& bl, int i0, fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, double ct_target,
                  double t_a, double t_b, const fortio::Array<double, 2>& fa, const fortio::Array<double, 2>& fb) {
  for (int j = 0; j < bl.n; ++j) {
    for (int p = 0; p < bl.pauses[j]; ++p) fipaus("stepsize not significant in rkdumb");
    if (bl.lane[j] != alone) continue;
    const int i = i0 + j;
    push_detail::trkone_from(&xph(1, i), iph(1, i), iph(2, i), bl.ct[j], ct_target, t_a, t_b, &fa(1, i), &fb(1, i),
                             true, bl.crossed[j]);
  }
}

}  // namespace

void push_blocks(int npart, fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, double ct_now,
                 double ct_target, double t_a, double t_b, const fortio::Array<double, 2>& fa,
                 const fortio::Array<double, 2>& fb, const fortio::Array<double, 2>* xph0,
                 const fortio::Array<int, 2>* iph0) {
  // Every lane starts from zeros; a block leaves to the next the values of
  // its lanes that the next one does not read.
  Block bl{};
  StartAngles start;
  MultipoleCache multipoles;
  RegionSlot region_cache;
  int region_cache_r = -1;
  for (int i0 = 1; i0 <= npart; i0 += B) {
    bl.n = std::min(B, npart - i0 + 1);
    if (xph0) {
      std::copy_n(&(*xph0)(1, i0), 7 * bl.n, &xph(1, i0));
      std::copy_n(&(*iph0)(1, i0), 2 * bl.n, &iph(1, i0));
    }
    block_begin(bl, start, multipoles, region_cache, region_cache_r, i0, xph, iph, ct_now, ct_target, t_a, t_b, fa,
                fb);
    // Round after round the advances on the lanes, up to the target or to
    // the boundary ahead.
    do {
      switch (push_lanes.isa) {
        case LaneIsa::avx512: substeps_avx512(bl, start, t_a, t_b, ct_target); break;
        case LaneIsa::avx2: substeps_avx2(bl, start, t_a, t_b, ct_target); break;
        default: substeps_sse2(bl, start, t_a, t_b, ct_target); break;
      }
    } while (next_round(bl, start, multipoles, round_end(bl, i0, xph, iph, ct_target, t_a, t_b), i0, xph, iph, ct_target, t_a, t_b, fa, fb));
    block_finish(bl, i0, xph, iph, ct_target, t_a, t_b, fa, fb);
  }
}

}  // namespace kalindor
