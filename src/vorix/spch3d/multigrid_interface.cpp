/*
 * Drives one solution of the Poisson equation: it copies the line coordinates into the shared
 * mg_solver, builds the matrix, gathers the right-hand side of the free nodes, runs the chosen
 * method and scatters the result back to the full grid. mginterface_ forwards to mginterface,
 * which hands over to multigridpoisson. The arrays stay in mg_solver between calls, and flag
 * decides whether they are kept or freed and sized anew.
 */
#include "vorix/spch3d/multigrid_interface.h"

#include <algorithm>
#include <new>

#include "vorix/core/input.h"
#include "vorix/parallel/screen.h"
#include "vorix/spch3d/multigrid_cycles.h"
#include "vorix/spch3d/multigrid_krylov.h"
#include "vorix/spch3d/multigrid_levels.h"

namespace vorix {

namespace {

constexpr double tol_floor = 1e-6;

template <class T>
void release(std::vector<T>& v) {
  // Clearing keeps the capacity, so the request to shrink must follow; the standard leaves
  // granting it to the library.
  v.clear();
  v.shrink_to_fit();
}
template <class T>
void size_to(std::vector<T>& v, std::size_t n) {
  if (v.size() != n) v.resize(n);
}

// Frees every array of the solver before it is sized for a new grid.
void free_storage(MgSolver& s) {
  for (auto* v : {&s.dz, &s.dy, &s.dx, &s.factors, &s.A, &s.cg_d, &s.cg_r, &s.cg_p, &s.cg_q}) release(*v);
  release(s.JA);
  release(s.IA);
  release(s.line_kept);
  s.mgvalues = MgValues{};
}

// Seven diagonals of an n by n matrix, less what the six at distances 1, nxi and nxi*nyi lose at
// its ends. With n = 27 and nxi = nyi = 3 that is 189 - 2 * (3 + 9 + 1) = 163. Without free nodes
// the formula is negative, hence the clamp to 0.
std::size_t matrix_entries(const MgFree& fr) {
  const long e = 7L * fr.n - 2L * (fr.nxi + static_cast<long>(fr.nxi) * fr.nyi + 1);
  return static_cast<std::size_t>(std::max(0L, e));
}

// The arrays of the finest level for a grid of n lines; false when they
// cannot be had.
bool size_storage(MgSolver& s, const std::array<int, 3>& n, const MgFree& fr) {
  try {
    size_to(s.A, matrix_entries(fr));
    size_to(s.factors, fr.n);
    size_to(s.IA, fr.n + 1);
    size_to(s.JA, matrix_entries(fr));
    size_to(s.dx, n[0]);
    size_to(s.dy, n[1]);
    size_to(s.dz, n[2]);
    size_to(s.line_kept, static_cast<std::size_t>(n[0]) + n[1] + n[2]);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The line counts alone do not settle this: a face changing from Dirichlet to open frees a plane
// of nodes and enlarges the system.
bool storage_fits(const MgSolver& s, const std::array<int, 3>& n, const MgFree& fr) {
  return s.A.size() == matrix_entries(fr) && s.factors.size() == static_cast<std::size_t>(fr.n) &&
         s.dx.size() == static_cast<std::size_t>(n[0]) && s.dy.size() == static_cast<std::size_t>(n[1]) &&
         s.dz.size() == static_cast<std::size_t>(n[2]);
}

// Lines at 0, 1, 3 give the steps 1, 2, 0; the last line has no successor.
void line_steps(const std::vector<double>& x, std::vector<double>& h) {
  const std::size_t m = x.size();
  for (std::size_t t = 0; t + 1 < m; ++t) h[t] = x[t + 1] - x[t];
  if (m > 0) h[m - 1] = 0.0;
}

// Calls visit(node, l) for every free node of the full grid, l its number.
template <class Visit>
void for_free_nodes(const std::array<int, 3>& n, const MgBounds& bd, Visit&& visit) {
  // Four lines per axis with six Dirichlet faces leave 2 * 2 * 2 = 8 free nodes: l = 0 is node 21
  // and l = 7 is node 42.
  long l = 0;
  for (int k = bd.zlow_skip; k < n[2] - bd.zupp_skip; ++k)
    for (int j = bd.ylow_skip; j < n[1] - bd.yupp_skip; ++j) {
      const long row = (static_cast<long>(k) * n[1] + j) * n[0];
      for (int i = bd.xlow_skip; i < n[0] - bd.xupp_skip; ++i) visit(row + i, l++);
    }
}

// "MG" and "MGCG" without a coarser level solve by "CG", and say so once
// per deck read.
void tell_cg_fallback(int init_result) {
  MgSolver& s = mg_solver;
  if (s.cg_fallback_told) return;
  s.cg_fallback_told = true;
  // Result 1 of mg_init means failed storage; its other failure, 5, means that no coarser level
  // was found.
  if (init_result == 1)
    say("(/,5X,'WARNING: no storage for the multigrid levels, the Poisson equation is solved by CG',/)");
  else
    say("(/,5X,'WARNING: the grid has no coarser multigrid level, the Poisson equation is solved by CG',/)");
  input.n_warn += 1;
}

}  // namespace

int mginterface_(const int* n, const double* lines, const double* rhs, double* sol, const int& solver,
                 const int& xlow, const int& xupp, const int& ylow, const int& yupp, const int& zlow,
                 const int& zupp, const double& tol, double* b, double* x, int& flag) {
  return mginterface(n, lines, rhs, sol, solver, xlow, xupp, ylow, yupp, zlow, zupp, tol, b, x, flag);
}

int mginterface(const int* n, const double* lines, const double* rhs, double* sol, int solver, int xlow, int xupp,
                int ylow, int yupp, int zlow, int zupp, double tol, double* b, double* x, int& flag) {
  MgParams params;
  params.xlow = xlow, params.ylow = ylow, params.zlow = zlow;
  params.xupp = xupp, params.yupp = yupp, params.zupp = zupp;
  params.solver = solver;
  auto& ml = mg_solver.meshlines;
  // The old lines go before the new ones are sized; flag stays 2 so that multigridpoisson frees
  // the remaining arrays too.
  if (flag == 2)
    for (int d = 2; d >= 0; --d) release(ml[d]);
  const double* from = lines;
  try {
    for (int d = 0; d < 3; ++d) {
      size_to(ml[d], n[d]);
      std::copy(from, from + n[d], ml[d].begin());
      from += n[d];
    }
  } catch (const std::bad_alloc&) {
    return 1;
  }
  return multigridpoisson({n[0], n[1], n[2]}, ml, rhs, sol, &tol, params, b, x, flag);
}

int multigridpoisson(const std::array<int, 3>& n, const MgLines& meshlines, const double* rhs, double* sol,
                     const double* tol, const MgParams& params, double* b, double* x, int& flag) {
  MgSolver& s = mg_solver;
  MgBounds bd;
  bd.xlow_skip = params.xlow == 0, bd.xupp_skip = params.xupp == 0;
  bd.ylow_skip = params.ylow == 0, bd.yupp_skip = params.yupp == 0;
  bd.zlow_skip = params.zlow == 0, bd.zupp_skip = params.zupp == 0;
  bd.open = params.xlow == 1 || params.ylow == 1 || params.zlow == 1 || params.xupp == 1 || params.yupp == 1 ||
            params.zupp == 1;
  double t = *tol;
  if (t < tol_floor) t = tol_floor;
  const MgFree fr = mg_free(n, bd);
  const int N = fr.n;

  if (flag == 2) free_storage(s);
  // Storage is sized on the first call and after a size change; a grid of
  // another size under the flag 1 is sized anew as well.
  if (flag == 0 || flag == 2 || !storage_fits(s, n, fr)) {
    if (!size_storage(s, n, fr)) return 1;
  }
  if (flag == 0 || flag == 2) s.cg_fallback_told = false;
  // Needed on every call, before mg_matrix: mg_init uses these same arrays for the steps of the
  // coarser levels and leaves them overwritten.
  line_steps(meshlines[0], s.dx);
  line_steps(meshlines[1], s.dy);
  line_steps(meshlines[2], s.dz);
  mg_matrix(n, s.dx.data(), s.dy.data(), s.dz.data(), meshlines, n, s.A.data(), s.IA.data(), s.JA.data(),
            s.factors.data(), bd, params);
  for_free_nodes(n, bd, [&](long node, long l) { b[l] = rhs[node]; });
  if (params.solver < 0 || params.solver > 3) return 4;

  s.report = MgReport{};
  s.report.method = params.solver;
  double rel = 0;
  // The relative residual divides by max|b|, so a zero source would give 0/0; here rel stays 0 and
  // the call reports success.
  if (mg_max_abs(N, b) == 0) {
    // No source, no potential: whatever x held before.
    std::fill(x, x + N, 0.0);
  } else {
    int method = params.solver;
    if (method == 0 || method == 1) {
      const int init = mg_init(n, meshlines, s.dx, s.dy, s.dz, s.mgvalues, params, bd);
      if (init == 0) {
        if (method == 0) {
          // rel enters holding the tolerance; its value after the call is taken as the final
          // relative residual.
          rel = t;
          mg_notequidist(n[0], n[1], n[2], b, x, s.A.data(), s.JA.data(), s.IA.data(), s.factors.data(), rel,
                         meshlines, s.mgvalues, bd, params);
        } else {
          rel = mgcg_solve(n, b, x, t, s.A.data(), s.JA.data(), s.IA.data(), s.factors.data(), meshlines,
                           s.mgvalues, bd, params);
        }
      } else {
        tell_cg_fallback(init);
        method = 2;
      }
      // Only the level count is reset, so the level arrays keep their sizes for the next call.
      release_mgvalues(s.mgvalues, params);
    }
    if (method == 2) {
      s.report.method = 2;
      // This return comes before flag is set and sol is written, so both stay as the caller passed
      // them.
      if (!cg_solve(n, b, x, t, s.A.data(), s.JA.data(), s.IA.data(), bd, rel)) return 1;
    } else if (method == 3) {
      rel = sor_solve(n, b, x, t, s.A.data(), s.JA.data(), s.IA.data(), bd);
    }
  }
  s.report.rel = rel;
  // Set even when the result is 2: the storage is valid, and sol still receives the last iterate.
  flag = 1;
  for_free_nodes(n, bd, [&](long node, long l) { sol[node] = x[l]; });
  // A residual that is not a number is no solution either.
  return rel < 1 ? 0 : 2;
}

}  // namespace vorix
