// A zero of n nonlinear functions of n unknowns without derivatives
// (Brent's method), and its use for the local coordinates of a point in a
// curved boundary element.
#pragma once

namespace vorix {

// sub(n, x, f, k) sets f(k) (f[k - 1]) to the k-th function at x (x(1..n)
// as x[0..n-1]); it may set k negative to stop the solver.
using NleqFunction = void (*)(int n, const double* x, double* f, int& k);

// Solves f(x) = 0 from the start x: rows of the difference Jacobian one
// equation at a time along an orthogonal basis updated by Householder
// reflections, bounded partial steps, refinement sweeps once the iteration
// converges.  On return x is the last iterate and f holds the values at the
// points where each equation was last evaluated.  info: 0 improper input,
// 1 residual at most ftol, 2 correction at most xtol |x|, 3 both, 4 maxf
// evaluations reached, 5 no nonzero Jacobian row, 6 no convergence in 5
// iterations, 7 neither residual nor correction decreasing in 3, 8 the
// correction at the rounding level in 4, negative: the k that sub set.  With
// iprt not 0 the iterate is printed at the start of every iteration.
void dsnleq(int n, double* x, double* f, double ftol, double xtol, int maxf, int iprt, int& info,
            NleqFunction sub);

// The bound on the refinement sweeps for n unknowns: the m that maximises
// log(m + 1)/(n + 2m + 1) (1 for n = 1).
int nleq_mopt(int n);

// Residual of the map of the curved element in act_par at (xi, eta) =
// (x(1), x(2)) against the point (act_rp, act_zp): f(1) the r equation for
// kk = 1, else f(2) the z equation; nothing for n or kk of 3 or more.
void mapp(int n, const double* x, double* f, int& kk);

// 1 when (r, z) lies in curved element k of data set jf, else 0.  Leaves the
// element in act_par and, when the map was solved, the local coordinates in
// xsi, eta.
int in_curved(int k, double r, double z, int jf);

}  // namespace vorix
