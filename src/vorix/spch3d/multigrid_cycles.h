// Multigrid V-cycles of the solver on the level hierarchy: "MG" repeats them
// until the relative residual meets the tolerance, and two of them serve as
// the preconditioner of "MGCG".
#pragma once

#include <array>
#include <cmath>
#include <cstdlib>

#include "vorix/core/mg_solver.h"
#include "vorix/spch3d/multigrid_matrix.h"

namespace vorix {

// At most this many V-cycles in one "MG" solve.
inline constexpr int mg_max_cycles = 1000;

// Coarsest-level solve: symmetric double sweeps (odd-first, then even-first)
// until the largest change of a double sweep is at most max|b|/1000 (or
// 10000 max|b| or more), at most 60 of them; nothing when max|b| is 0.
void gssymmetr(int n, const double* b, double* x, const double* A, const int* JA, const int* IA);

// One V-cycle on A x = b of the finest level (nx, ny, nz lines; A, JA, IA,
// factors its matrix and volumes) over the hierarchy in mgvalues; `slow` is
// the slow-convergence mode (half weighting, odd-first sweeps up, coarsest
// level by sweeps to a relative change of 1/1000).
void mg_vcycle(int nx, int ny, int nz, const double* b, double* x, const double* A, const int* JA, const int* IA,
               const double* factors, const MgLines& meshlines, MgValues& mgvalues, const MgBounds& bounds,
               bool slow);

// "MG": V-cycles on A x = b from the start value x until the relative
// residual max|b - A x| / max|b| is at most tol; tol is replaced by the
// relative residual of the last test (or the initial one when no cycle runs).
void mg_notequidist(int nx, int ny, int nz, const double* b, double* x, const double* A, const int* JA,
                    const int* IA, const double* factors, double& tol, const MgLines& meshlines,
                    MgValues& mgvalues, const MgBounds& bounds, const MgParams& params);

// Two V-cycles in normal mode on A x = b, without a residual test.
void mg_symmetr(int nx, int ny, int nz, const double* b, double* x, const double* A, const int* JA, const int* IA,
                const double* factors, const MgLines& meshlines, MgValues& mgvalues, const MgBounds& bounds,
                const MgParams& params);

// The schedule of "MG" cycles and residual tests.  One cycle per decade to
// be gained runs before the first test (at least one), then every cycle is
// tested; a test after the first cycle that shows a reduction by less than
// 0.8 switches to slow-convergence mode for the rest of the solve, a
// reduction by less than 0.99 (except right after the first cycle) gives up.
// cycle(slow) runs one cycle, residual() returns max|b - A x|.
struct MgSchedule {
  int cycles = 0;      // cycles run
  int first_test = 0;  // the cycle after which the residual was first tested
  int slow_from = 0;   // the first cycle run in slow-convergence mode, 0 none
  double rel = 0;      // relative residual of the last test
};
template <class Cycle, class Residual>
MgSchedule mg_schedule(double tol, double res0, double bmax, Cycle&& cycle, Residual&& residual) {
  MgSchedule s;
  s.rel = res0 / bmax;
  if (!(s.rel > tol)) return s;
  const double decades = std::fabs(std::trunc(std::log10(tol)) - std::trunc(std::log10(s.rel)));
  int nc = decades < mg_max_cycles ? static_cast<int>(decades) : mg_max_cycles;
  if (nc < 1) nc = 1;
  double last_res = res0, last_ratio = 0;
  bool slow = false, tested = false;
  for (int k = 1;;) {
    cycle(slow);
    s.cycles = k;
    if (slow && s.slow_from == 0) s.slow_from = k;
    tested = k == nc;
    if (tested) {
      const double res = residual();
      const double ratio = res / last_res;
      s.rel = res / bmax;
      last_res = res;
      last_ratio = ratio;
      if (s.first_test == 0) s.first_test = k;
      if (s.rel <= tol) break;
      if (!slow && k > 1 && ratio > 0.8) slow = true;
      nc = k + 1;
    }
    ++k;
    if (k > mg_max_cycles) break;
    if (!(last_ratio < 0.99 || k == 2)) break;
  }
  if (!tested) s.rel = residual() / bmax;
  return s;
}

}  // namespace vorix
