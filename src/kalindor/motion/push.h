// Push of particles in time through the static fields of the lattice and a
// given self-force.
//
// A particle's state is the first six values of its xph record: x, y (in the
// plane of the reference path, m), z (vertical, m), P (|p| / (m_e c)), theta
// (direction in the plane, rad), psi (elevation, rad).  Inside a field region
// it is integrated in c*t by fixed-step Runge-Kutta; it is stopped at the next
// field boundary, kicked by the edge focusing of bends and mapped by the matrix
// of a thin element at its boundary.  The self-force (3 values per particle)
// is interpolated linearly in c*t between two evaluations at t_a and t_b.
#pragma once

#include "fortio/array.h"
#include "kalindor/core/state.h"

namespace kalindor {

// Right-hand side of the equations of motion: dydt = f(t, y) with a field
// record of nrec values.
using Derivs = void (*)(double t, const double* y, double* dydt, const double* record, int nrec);

// Length of the field record handed to the right-hand sides:
// t_a, t_b, F_a(3), F_b(3), b, rho, n, x0, y0, z0, k_S, a, alpha0.
inline constexpr int nfield = 17;

// Pushes particles 1..npart from ct_now to ct_target (every particle,
// whatever its flags).  fa and fb hold the forces fa(1:3, i) at t_a and t_b;
// they are not read when use_force is false.
void trkbch(int npart, fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, double ct_now,
            double ct_target, double t_a, double t_b, const fortio::Array<double, 2>& fa,
            const fortio::Array<double, 2>& fb, bool use_force);

// trkbch of a copy: particles 1..npart of (xph0, iph0) are copied into
// (xph, iph) and pushed there; xph0 and iph0 are not changed.  Where the
// master pushes in blocks of particles alone, each block is copied as its
// push begins, so that the copy is still in the cache when it is pushed.
void trkbch_copy(int npart, const fortio::Array<double, 2>& xph0, const fortio::Array<int, 2>& iph0,
                 fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, double ct_now, double ct_target,
                 double t_a, double t_b, const fortio::Array<double, 2>& fa, const fortio::Array<double, 2>& fb,
                 bool use_force);

// One advance of one particle within its region r: to ct_target or to the
// next boundary, whichever comes first.  turns: the particle's whole turns
// in a bend of more than half a turn (its second iph integer), set as it
// enters such a bend; they tell how far round the bend it is.  crossed: in,
// the particle has just entered this region; out, a boundary was crossed in
// this call.  fa and fb are the particle's 3 force values (not read when
// use_force is false).
void trkone(double* y, int& r, int& turns, bool& crossed, double& ct, double ct_target, double t_a, double t_b,
            const double* fa, const double* fb, bool use_force);

// c*t at which particle i, at c*t ct, reaches field boundary k.  found = 1
// with ct_arrival set; 0 when the particle is already beyond boundary k or
// never reaches it (then, when report, a message names the particle and the
// boundary).
void dutarr(const fortio::Array<double, 2>& xph, const fortio::Array<int, 2>& iph, double ct, int i, int k,
            double& ct_arrival, int& found, bool report = true);

// nstep fixed Runge-Kutta steps of the nvar values y from t1 to t2.
void rkdumb(double* y, int nvar, double t1, double t2, int nstep, Derivs derivs, const double* record,
            int nrec);

// One classical fourth-order step of at most 50 values.
void rk4(const double* y, const double* dydt, int nvar, double t, double h, double* yout, Derivs derivs,
         const double* record, int nrec);

// Right-hand sides (derivatives with respect to c*t) in straight regions and
// in arcs.  In an arc the first two values are the displacement (a, d) of the
// particle along and across its direction from the point of its own circle.
void eqmstr(double t, const double* y, double* dydt, const double* record, int nrec);
void eqmarc(double t, const double* y, double* dydt, const double* record, int nrec);

// Result of a bounded advance (used by the boundary searches).
enum class Advance {
  done,         // reached the target or crossed the boundary ahead
  unreachable,  // the boundary ahead is never met from the present state
};

// trkone for a search towards an unbounded target: instead of integrating a
// particle that cannot meet the boundary ahead to the end of time, it leaves
// the particle unchanged and reports the boundary unreachable.
Advance trkone_search(double* y, int& r, int& turns, bool& crossed, double& ct, double ct_target);

// The whole turns of a particle with state y placed in region r without
// having been pushed there (the placement of a bunch in the regions, the
// reference state of a path): when r is a bend of more than half a turn,
// those of the progress nearest the middle of the bend, or within its first
// turn in a bend of a turn or more; else 0.
int placed_turns(int r, const double* y);

// Whether a particle with state y placed in region r (see placed_turns) is
// more than half a turn short of the end of r, a bend of more than half a
// turn: where it meets the exit line there it has not left the bend.
bool placed_short_of_exit(int r, const double* y);

// Whether region r is a bend of more than half a turn.
bool long_bend(int r);
// The whole turns of a particle with state y in region r, a bend of more
// than half a turn, that put it nearest the progress round the bend of a
// particle with state other and whole turns other_turns, one that went round
// it with the first; 0 in any other region.
int turns_beside(int r, const double* y, const double* other, int other_turns);
// Whether a particle with state y and whole turns `turns` in region r, a
// bend of more than half a turn, is more than half a turn short of its end.
bool short_of_exit(int r, const double* y, int turns);

// Applies the 4x4 transfer matrix of the thin element at boundary k to the
// particle state y (nothing when boundary k is not a thin element).
void thin_map(int k, double* y);

}  // namespace kalindor

namespace kalindor {

struct Pshcom {
  bool warned_free = false;  // "nothing implemented for this case" printed in this run
};
KALINDOR_BLOCK(Pshcom, pshcom)

// Benchmark-only timing of trkbch: when on, the wall time of its calls and
// the particles they pushed add up here.
struct PushTiming {
  bool on = false;
  double seconds = 0;
  long long particles = 0;
};
KALINDOR_BLOCK(PushTiming, push_timing)

}  // namespace kalindor
