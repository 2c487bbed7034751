// The Poisson matrix of the multigrid solver: the box (finite-volume)
// discretisation of minus the Laplacian on a rectangular grid with
// non-equidistant lines, in compressed rows with the diagonal first, and the
// compressed-row kernels every method of the solver is built from.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "vorix/core/mg_solver.h"

namespace vorix {

// The smallest positive normal double: steps and volumes not above it count
// as zero.
inline constexpr double mg_tiny = 2.2250738585072014e-308;

using MgLines = std::array<std::vector<double>, 3>;

// Free nodes of a grid level with nl lines per axis: the counts per axis, the
// node count and the free nodes per z plane.
struct MgFree {
  int nxi = 0, nyi = 0, nzi = 0;
  int n = 0;
  int p = 0;
};
inline MgFree mg_free(const std::array<int, 3>& nl, const MgBounds& bd) {
  MgFree f;
  f.nxi = std::max(0, nl[0] - bd.xlow_skip - bd.xupp_skip);
  f.nyi = std::max(0, nl[1] - bd.ylow_skip - bd.yupp_skip);
  f.nzi = std::max(0, nl[2] - bd.zlow_skip - bd.zupp_skip);
  f.p = f.nxi * f.nyi;
  f.n = f.p * f.nzi;
  return f;
}

// Builds, for the free nodes of one level with nl lines per axis and steps
// hx, hy, hz (last step 0), the matrix A, IA, JA and the control volume of
// each free node in factors.  Row l: the diagonal, then the couplings to the
// free neighbours l - P, l - nxi, l - 1, l + 1, l + nxi, l + P.  An open face
// adds area / r to the diagonal of its nodes, r the distance from the centre
// of the finest grid's box (n lines per axis, coordinates in meshlines).
void mg_matrix(const std::array<int, 3>& n, const double* hx, const double* hy, const double* hz,
               const MgLines& meshlines, const std::array<int, 3>& nl, double* A, int* IA, int* JA,
               double* factors, const MgBounds& bounds, const MgParams& params);

// The larger of a maximum so far and |v|; a value that is not a number
// makes the maximum not a number, so that a broken solve never looks converged.
inline double mg_max(double m, double v) {
  const double a = std::fabs(v);
  return a > m || a != a ? a : m;
}

// Sum over row l of A times x, the diagonal included or left out.
inline double mg_row_sum(const double* A, const int* IA, const int* JA, const double* x, int l) {
  double s = 0;
  for (int e = IA[l]; e < IA[l + 1]; ++e) s += A[e] * x[JA[e]];
  return s;
}
inline double mg_offdiag_sum(const double* A, const int* IA, const int* JA, const double* x, int l) {
  double s = 0;
  for (int e = IA[l] + 1; e < IA[l + 1]; ++e) s += A[e] * x[JA[e]];
  return s;
}

// y = A x.
inline void mg_apply(int n, const double* A, const int* IA, const int* JA, const double* x, double* y) {
  for (int l = 0; l < n; ++l) y[l] = mg_row_sum(A, IA, JA, x, l);
}
// r = b - A x; returns max |r|.
inline double mg_residual(int n, const double* A, const int* IA, const int* JA, const double* b,
                          const double* x, double* r) {
  double m = 0;
  for (int l = 0; l < n; ++l) {
    r[l] = b[l] - mg_row_sum(A, IA, JA, x, l);
    m = mg_max(m, r[l]);
  }
  return m;
}
// max |b - A x| without storing the residual.
inline double mg_max_residual(int n, const double* A, const int* IA, const int* JA, const double* b,
                              const double* x) {
  double m = 0;
  for (int l = 0; l < n; ++l) m = mg_max(m, b[l] - mg_row_sum(A, IA, JA, x, l));
  return m;
}
inline double mg_max_abs(int n, const double* v) {
  double m = 0;
  for (int l = 0; l < n; ++l) m = mg_max(m, v[l]);
  return m;
}
inline double mg_dot(int n, const double* a, const double* b) {
  double s = 0;
  for (int l = 0; l < n; ++l) s += a[l] * b[l];
  return s;
}

// One sweep over the rows of a level in odd-first order (odd free-node
// numbers in increasing order, then the even ones) or even-first order.  For
// each row `update(l, num, diag)` receives the right-hand side minus the
// off-diagonal row sum with the newest values, and the diagonal, and writes
// x[l] itself.
//
// The two halves run interleaved: a row of the second half is taken as soon
// as every row of the first half within its reach (the farthest coupling, one
// z plane) is done and before any such row is still to come, so that every
// row sees exactly the values it would see after the whole first half, and
// the rows pass through the cache once instead of twice.
template <class Update>
inline void mg_sweep(int n, const double* A, const int* IA, const int* JA, const double* b,
                     const double* x, bool odd_first, Update&& update) {
  if (n < 1) return;
  // Row 0's last entry is its coupling to the farthest free neighbour.
  const int reach = IA[1] - IA[0] > 1 ? JA[IA[1] - 1] : 0;
  auto row = [&](int l) { update(l, b[l] - mg_offdiag_sum(A, IA, JA, x, l), A[IA[l]]); };
  int first = odd_first ? 1 : 0, second = 1 - first;
  while (first < n) {
    row(first);
    first += 2;
    for (; second < n && second + reach < first; second += 2) row(second);
  }
  for (; second < n; second += 2) row(second);
}

// A Gauss-Seidel sweep; returns the largest change of any value when `track`.
inline double mg_gauss_seidel(int n, const double* A, const int* IA, const int* JA, const double* b,
                              double* x, bool odd_first, bool track) {
  double d = 0;
  if (track) {
    mg_sweep(n, A, IA, JA, b, x, odd_first, [&](int l, double num, double diag) {
      const double v = num / diag;
      d = std::max(d, std::fabs(v - x[l]));
      x[l] = v;
    });
  } else {
    mg_sweep(n, A, IA, JA, b, x, odd_first,
             [&](int l, double num, double diag) { x[l] = num / diag; });
  }
  return d;
}

}  // namespace vorix
