#include "vorix/spch3d/multigrid_krylov.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "vorix/core/constants.h"
#include "vorix/spch3d/multigrid_cycles.h"

namespace vorix {

namespace {
// x = x + alpha p, r = r - alpha q; returns max |r|.
double cg_step(int N, double alpha, const double* p, const double* q, double* x, double* r) {
  double rmax = 0;
  for (int l = 0; l < N; ++l) {
    x[l] += alpha * p[l];
    r[l] -= alpha * q[l];
    rmax = mg_max(rmax, r[l]);
  }
  return rmax;
}
// The next search direction p = z + (rho' / rho) p from the preconditioned
// residual z; rho becomes rho' = z . r.
void new_direction(int N, const double* z, const double* r, double* p, double& rho) {
  const double rho_new = mg_dot(N, z, r);
  const double beta = rho_new / rho;
  for (int l = 0; l < N; ++l) p[l] = z[l] + beta * p[l];
  rho = rho_new;
}
}  // namespace

double mgcg_solve(const std::array<int, 3>& n, const double* b, double* x, double tol, const double* A,
                  const int* JA, const int* IA, const double* factors, const MgLines& meshlines, MgValues& mv,
                  const MgBounds& bd, const MgParams& params) {
  const int N = mg_free(n, bd).n;
  double* r = mv.cg_r.data();
  double* z = mv.cg_z.data();
  double* p = mv.cg_p.data();
  double* q = mv.cg_q.data();
  MgReport& rep = mg_solver.report;
  rep.iterations = 0;
  // Two V-cycles from zero on A z = r: the preconditioned residual.
  auto precondition = [&] {
    std::fill(z, z + N, 0.0);
    mg_symmetr(n[0], n[1], n[2], r, z, A, JA, IA, factors, meshlines, mv, bd, params);
  };
  const double bmax = mg_max_abs(N, b);
  double rel = mg_max_residual(N, A, IA, JA, b, x) / bmax;
  if (!(rel > tol)) return rel;
  mg_symmetr(n[0], n[1], n[2], b, x, A, JA, IA, factors, meshlines, mv, bd, params);
  double res = mg_residual(N, A, IA, JA, b, x, r);
  rel = res / bmax;
  double rho = 0;
  if (rel > tol) {
    precondition();
    std::copy(z, z + N, p);
    rho = mg_dot(N, r, z);
  }
  int it = 1;
  double ratio = 1;
  while (rel > tol) {
    if (it != 1 && ratio >= 0.95) break;  // stagnation
    mg_apply(N, A, IA, JA, p, q);
    const double resn = cg_step(N, rho / mg_dot(N, p, q), p, q, x, r);
    rep.iterations = it;
    ratio = resn / res;
    double reln = resn / bmax;
    // A residual that seems to meet the tolerance is checked against the true one.
    if (reln < tol && ratio < 0.7) {
      res = mg_residual(N, A, IA, JA, b, x, z);
      reln = res / bmax;
    } else {
      res = resn;
    }
    // After a step that reduced the residual by less than 0.7 the search
    // direction and rho stay as they are.
    if (reln >= tol && ratio < 0.7) {
      precondition();
      new_direction(N, z, r, p, rho);
    }
    if (++it == 21) break;
    rel = res / bmax;
  }
  return mg_max_residual(N, A, IA, JA, b, x) / bmax;
}

bool cg_solve(const std::array<int, 3>& n, const double* b, double* x, double tol, const double* A,
              const int* JA, const int* IA, const MgBounds& bd, double& rel) {
  const int N = mg_free(n, bd).n;
  MgSolver& s = mg_solver;
  try {
    for (auto* v : {&s.cg_d, &s.cg_r, &s.cg_p, &s.cg_q})
      if (static_cast<int>(v->size()) != N) v->resize(N);
  } catch (const std::bad_alloc&) {
    return false;
  }
  double* d = s.cg_d.data();
  double* r = s.cg_r.data();
  double* p = s.cg_p.data();
  double* q = s.cg_q.data();  // A p, then the preconditioned residual
  s.report.iterations = 0;
  for (int l = 0; l < N; ++l) d[l] = A[IA[l]];
  const double bmax = mg_max_abs(N, b);
  rel = mg_residual(N, A, IA, JA, b, x, r) / bmax;
  if (rel > tol) {
    for (int l = 0; l < N; ++l) p[l] = r[l] / d[l];
    double rho = mg_dot(N, p, r);
    for (int it = 1; it <= 1000; ++it) {
      if (!(rel > tol) || rel >= 100) break;  // converged or diverging
      mg_apply(N, A, IA, JA, p, q);
      rel = cg_step(N, rho / mg_dot(N, q, p), p, q, x, r) / bmax;
      s.report.iterations = it;
      if (rel >= tol && it <= 999) {
        for (int l = 0; l < N; ++l) q[l] = r[l] / d[l];
        new_direction(N, q, r, p, rho);
      }
    }
  }
  rel = mg_max_residual(N, A, IA, JA, b, x) / bmax;
  return true;
}

double sor_omega(int nx, int ny, int nz) {
  const double hx = 1.0 / nx, hy = 1.0 / ny, hz = 1.0 / nz;
  const double L = std::sqrt(hx * hx * hy * hy + hx * hx * hz * hz + hy * hy * hz * hz);
  if (!(L > 1e-16)) return 1.8;
  const double omega = 2 * (1 - pi * std::sqrt(3.0) * hx * hy * hz / L);
  return omega >= 2 || omega <= 1 ? 1.8 : omega;
}

double sor_solve(const std::array<int, 3>& n, const double* b, double* x, double tol, const double* A,
                 const int* JA, const int* IA, const MgBounds& bd) {
  const int N = mg_free(n, bd).n;
  const double bmax = mg_max_abs(N, b);
  const double omega = sor_omega(n[0], n[1], n[2]);
  int k = 0;
  double dmax = bmax, xmax = bmax, rel = bmax / bmax, eps = tol;
  const double bound = N * bmax / 2;
  bool stopped = false;
  // Divergence: a sweep that still changes x by half of N max|b| after 21 sweeps.
  auto diverged = [&] { return dmax >= bound && k >= 21; };
  while (rel > tol && !stopped) {
    if (dmax / xmax > eps) {
      do {
        if (diverged() || k >= sor_max_sweeps) break;
        dmax = xmax = 0;
        mg_sweep(N, A, IA, JA, b, x, true, [&](int l, double num, double diag) {
          const double v = omega * num / diag + (1 - omega) * x[l];
          dmax = std::max(dmax, std::fabs(v - x[l]));
          xmax = std::max(xmax, std::fabs(v));
          x[l] = v;
        });
        ++k;
      } while (dmax / xmax > eps);
    }
    // A sweep that changes nothing leaves nothing for further sweeps to do.
    if (diverged() || k >= sor_max_sweeps || dmax == 0) stopped = true;
    rel = mg_max_residual(N, A, IA, JA, b, x) / bmax;
    eps /= 10;
  }
  mg_solver.report.iterations = k;
  return rel;
}

}  // namespace vorix
