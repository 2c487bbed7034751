/*
 * Runs multigrid V-cycles in place on the caller's solution. On the way down each level is
 * smoothed and its residual, turned into a mean over the volumes, becomes the right-hand side of
 * the next coarser level. The coarsest level is solved by repeated sweeps, and on the way up each
 * correction is interpolated and added to the finer solution. Every cycle overwrites the
 * right-hand sides, solutions and work vectors in the level hierarchy, so two solves cannot share
 * one hierarchy at the same time.
 */
#include "vorix/spch3d/multigrid_cycles.h"

#include <algorithm>

#include "vorix/spch3d/multigrid_transfer.h"

namespace vorix {

namespace {

// The matrix, volumes and vectors of one level; level 0 solves A x = b of the
// caller, the others for corrections.
struct Level {
  std::array<int, 3> lines;
  const int* mask;
  int n;
  const double* A;
  const int* IA;
  const int* JA;
  const double* V;
  const double* rhs;
  double* sol;
  // Holds the residual on the way down and the interpolated correction on the way up.
  double* work;
};

// The result only points into the caller's arrays and the vectors of mv, so it is valid only until
// one of those is resized.
Level level(int L, const std::array<int, 3>& n, const double* b, double* x, const double* A, const int* JA,
            const int* IA, const double* factors, MgValues& mv, const MgBounds& bd) {
  Level v;
  v.lines = mv.level_lines[L];
  v.mask = mv.level_mask[L].data();
  v.n = mg_free(v.lines, bd).n;
  v.work = mv.level_work[L].data();
  if (L == 0) {
    v.A = A, v.IA = IA, v.JA = JA, v.V = factors, v.rhs = b, v.sol = x;
  } else {
    v.A = mv.level_A[L].data(), v.IA = mv.level_IA[L].data(), v.JA = mv.level_JA[L].data();
    v.V = mv.level_factors[L].data(), v.rhs = mv.level_rhs[L].data(), v.sol = mv.level_sol[L].data();
  }
  return v;
}

// The restricted residual is a mean over the control volumes: times the
// volumes it is again an integral, the right-hand side of the level.
void start_correction(int L, MgValues& mv, const Level& v) {
  // Scales in place, so it must run exactly once after each restriction; a second call would
  // multiply by the volumes twice.
  double* rhs = mv.level_rhs[L].data();
  for (int l = 0; l < v.n; ++l) rhs[l] *= v.V[l];
  std::fill(v.sol, v.sol + v.n, 0.0);
}

void two_sweeps(const Level& v, bool odd_first) {
  mg_gauss_seidel(v.n, v.A, v.IA, v.JA, v.rhs, v.sol, odd_first, false);
  mg_gauss_seidel(v.n, v.A, v.IA, v.JA, v.rhs, v.sol, odd_first, false);
}

// Coarsest level in slow-convergence mode: odd-first sweeps until one
// changes no value by more than max|rhs|/1000 (or by 1000 max|rhs| or more),
// at most 1000 of them.
void sweep_to_change(const Level& v) {
  const double bmax = mg_max_abs(v.n, v.rhs);
  // The solution already is the zero that start_correction set, so no sweep is needed.
  if (bmax == 0) return;
  for (int s = 0; s < 1000; ++s) {
    const double d = mg_gauss_seidel(v.n, v.A, v.IA, v.JA, v.rhs, v.sol, true, true);
    if (d <= bmax / 1000 || d >= 1000 * bmax) break;
  }
}

}  // namespace

void gssymmetr(int n, const double* b, double* x, const double* A, const int* JA, const int* IA) {
  if (n < 1) return;
  const double bmax = mg_max_abs(n, b);
  if (bmax == 0) return;
  double d = 0;
  int sweeps = 0;
  do {
    d = mg_gauss_seidel(n, A, IA, JA, b, x, true, true);
    d = std::max(d, mg_gauss_seidel(n, A, IA, JA, b, x, false, true));
    // With bmax = 2 the loop ends once d is at most 0.002, at 20000 or more, or after 60 double
    // sweeps.
    ++sweeps;
  } while (d > bmax / 1000 && d < 10000 * bmax && sweeps < 60);
}

void mg_vcycle(int nx, int ny, int nz, const double* b, double* x, const double* A, const int* JA, const int* IA,
               const double* factors, const MgLines& meshlines, MgValues& mv, const MgBounds& bd, bool slow) {
  const std::array<int, 3> n{nx, ny, nz};
  const int Lc = mv.nlevels - 1;
  auto at = [&](int L) { return level(L, n, b, x, A, JA, IA, factors, mv, bd); };
  for (int L = 0; L < Lc; ++L) {
    const Level v = at(L);
    // Level 0 is left out because it keeps the caller's b and improves x from its present value.
    if (L >= 1) start_correction(L, mv, v);
    two_sweeps(v, true);
    mg_residual(v.n, v.A, v.IA, v.JA, v.rhs, v.sol, v.work);
    // A volume of magnitude mg_tiny or less gives 0 instead of a division by almost nothing.
    for (int l = 0; l < v.n; ++l) v.work[l] = std::fabs(v.V[l]) > mg_tiny ? v.work[l] / v.V[l] : 0.0;
    const Level c = at(L + 1);
    double* coarse_rhs = mv.level_rhs[L + 1].data();
    if (slow)
      restrict_half(n, v.lines, c.lines, v.mask, c.mask, v.work, coarse_rhs, bd);
    else
      restrict_full(n, v.lines, c.lines, v.mask, c.mask, v.work, coarse_rhs, bd);
  }
  const Level vc = at(Lc);
  start_correction(Lc, mv, vc);
  if (slow)
    sweep_to_change(vc);
  else
    gssymmetr(vc.n, vc.rhs, vc.sol, vc.A, vc.JA, vc.IA);
  for (int L = Lc - 1; L >= 0; --L) {
    const Level v = at(L);
    const Level c = at(L + 1);
    // Overwrites the residual in v.work, which the way down has already restricted.
    interpol(n, v.lines, c.lines, v.mask, c.mask, v.work, c.sol, meshlines, bd);
    for (int l = 0; l < v.n; ++l) v.sol[l] += v.work[l];
    // In normal mode these sweeps run even-first, mirroring the odd-first ones on the way down.
    two_sweeps(v, slow);
  }
}

void mg_notequidist(int nx, int ny, int nz, const double* b, double* x, const double* A, const int* JA,
                    const int* IA, const double* factors, double& tol, const MgLines& meshlines, MgValues& mv,
                    const MgBounds& bd, const MgParams&) {
  const int N = mg_free({nx, ny, nz}, bd).n;
  const double bmax = mg_max_abs(N, b);
  MgReport& rep = mg_solver.report;
  rep.iterations = rep.first_test = rep.slow_from = 0;
  // Returns before mg_schedule, which divides by bmax.
  if (bmax == 0) {
    tol = 0;
    return;
  }
  const double res0 = mg_max_residual(N, A, IA, JA, b, x);
  // With tol = 5e-6 and a starting relative residual of 0.5, the truncated logarithms are -5 and
  // 0, so five cycles run before the first test.
  const MgSchedule s = mg_schedule(
      tol, res0, bmax,
      [&](bool slow) { mg_vcycle(nx, ny, nz, b, x, A, JA, IA, factors, meshlines, mv, bd, slow); },
      [&] { return mg_max_residual(N, A, IA, JA, b, x); });
  rep.iterations = s.cycles;
  rep.first_test = s.first_test;
  rep.slow_from = s.slow_from;
  // Overwrites the requested tolerance, so a caller must set tol again before the next solve.
  tol = s.rel;
}

void mg_symmetr(int nx, int ny, int nz, const double* b, double* x, const double* A, const int* JA, const int* IA,
                const double* factors, const MgLines& meshlines, MgValues& mv, const MgBounds& bd,
                const MgParams&) {
  // The second cycle continues from the x of the first, and the first from the x passed in, so the
  // result depends on b alone only when x starts at a fixed value such as zero.
  for (int c = 0; c < 2; ++c) mg_vcycle(nx, ny, nz, b, x, A, JA, IA, factors, meshlines, mv, bd, false);
}

}  // namespace vorix
