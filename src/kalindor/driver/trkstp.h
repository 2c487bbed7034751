// The tracking step with iterated self-forces.
//
// One step takes the bunch from ct_old to ct_new under the element fields and
// the self-forces, interpolated linearly in c*t between their values at the
// two ends of the step.  Since the forces at the end depend on where the
// bunch gets to, the step is repeated with the end forces of the previous
// pass until two passes agree to error_per_ct (or maxit comparisons were
// made); with pre-conditioning a cheaper method predicts the end first.
#pragma once

#include "fortio/array.h"
#include "kalindor/core/parser.h"
#include "kalindor/core/state.h"
#include "kalindor/forces/forces.h"

namespace kalindor {

// The two stored force evaluations of the tracking step, forces(1:3, i),
// with the c*t they belong to (undefined_real when none is stored).  The
// arrays grow with the bunch up to maxprt(), keeping what they hold.
struct Frcbuf {
  double tprd = undefined_real;    // c*t of fprd
  fortio::Array<double, 2> fprd;   // forces of the pre-conditioning method
  double tmeth = undefined_real;   // c*t of fmeth
  fortio::Array<double, 2> fmeth;  // forces of the chosen method
};
KALINDOR_BLOCK(Frcbuf, frcbuf)

// Scratch of the step, kept between calls: two working copies A and B of the
// bunch, the start-of-step forces S and T, and forces that are all 0 (never
// written), the end-of-step forces of a first pass.
struct Trkscr {
  fortio::Array<double, 2> xa, xb;  // (1:7, i)
  fortio::Array<int, 2> ia, ib;     // (1:2, i)
  fortio::Array<double, 2> fs, ft;  // (1:3, i)
  fortio::Array<double, 2> none;    // (1:3, i), 0
  bool forces_finite = false;       // the step's end forces (fprd, fmeth) were found finite as it stored them
  bool bunch_finite = false;        // the step's end bunch was found finite where it was pushed
};
KALINDOR_BLOCK(Trkscr, trkscr)

// The force evaluation of the step: forcei, or in tests of the step a force
// of known form with the same arguments.
using ForceEvaluation = void (*)(int method, fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, double time,
                                 fortio::Array<double, 2>& forces, int& err);
struct Trkfrc {
  ForceEvaluation evaluate = forcei;
};
KALINDOR_BLOCK(Trkfrc, trkfrc)

// Whether the n values at v are all finite numbers.
bool all_finite(const double* v, long n);

// Copies the forces of n particles from f to g; true when they are all
// finite numbers.
bool copy_finite_forces(int n, const fortio::Array<double, 2>& f, fortio::Array<double, 2>& g);

// Makes room for n particles in frcbuf and the scratch of the step.
void trkres(int n);

// The stored forces no longer belong to the bunch, lattice or force model:
// the next step evaluates them anew.
void frcinv();

// Advances the bunch of ptccom from ctptcl to ct_new with the buffers of
// frcbuf, then ctptcl := ct_new.  step_error is the step error of the last
// comparison (0 when none was made).  err != 0 (a failed force evaluation)
// leaves the bunch at its c*t.
void trkadv(double ct_new, double& step_error, int& err);

// The step on any bunch and buffer set; the bunch moves in place.  err is
// the code of a failed force evaluation, which ends the step at once.
void trkstp(int npart, fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, double ct_old,
            double ct_new, double& tprd, fortio::Array<double, 2>& fprd, double& tmeth,
            fortio::Array<double, 2>& fmeth, double& step_error, int& err);

// Relative difference of two estimates A and B of a bunch over the particles
// whose flag is set: positions against the rms bunch length (e_pos) and
// momenta against the rms momentum spread (e_mom), both measured in the
// frame of particle 1 of B.
void steper(int npart, const fortio::Array<double, 2>& a, const fortio::Array<double, 2>& b,
            const fortio::Array<int, 1>& flags, double& e_pos, double& e_mom);
// steper, returning whether B's records (1:7, 1:npart) are all finite
// numbers, found in the same pass.
bool steper_finite(int npart, const fortio::Array<double, 2>& a, const fortio::Array<double, 2>& b,
                   const fortio::Array<int, 1>& flags, double& e_pos, double& e_mom);

// The pieces of steper, for passes whose particles are spread over
// processes: the frame of particle 1 of B, each flagged particle's terms of
// the sums (dp^2, dl^2, dt^2, l, l^2, p, p^2 and a count of 1), added in
// particle order, and the errors from the sums.
inline constexpr int steper_sums = 8;
struct StepFrame {
  double x1 = 0, y1 = 0;  // particle 1's position in B
  double c = 1, s = 0;    // cosine and sine of its direction
};
StepFrame steper_frame(const fortio::Array<double, 2>& b);
inline void steper_terms(const StepFrame& fr, const fortio::Array<double, 2>& a, const fortio::Array<double, 2>& b,
                         int i, double* t) {
  const double dp = b(4, i) - a(4, i);
  const double dx = b(1, i) - a(1, i), dy = b(2, i) - a(2, i);
  const double dl = dx * fr.c + dy * fr.s;
  const double dt = dy * fr.c - dx * fr.s;
  const double l = (b(1, i) - fr.x1) * fr.c + (b(2, i) - fr.y1) * fr.s;
  const double p = b(4, i);
  t[0] = dp * dp;
  t[1] = dl * dl;
  t[2] = dt * dt;
  t[3] = l;
  t[4] = l * l;
  t[5] = p;
  t[6] = p * p;
  t[7] = 1;
}
void steper_errors(const double* sums, double& e_pos, double& e_mom);

// One comparison of two passes of a step of length dt from their errors:
// step_error and its line (the predictor's line unless plain), count
// advanced; true when the step is accepted.
bool step_compare(bool plain, double e_pos, double e_mom, double dt, int& count, double& step_error);

}  // namespace kalindor
