// The other three methods of the multigrid Poisson solver on the finest
// level's A x = b: "MGCG" (conjugate gradients preconditioned by two V-cycles),
// "CG" (preconditioned by the diagonal) and "SOR" (successive over-relaxation).
// Each starts from the x it is given and returns the final relative residual
// max|b - A x| / max|b|.
#pragma once

#include <array>

#include "vorix/core/mg_solver.h"
#include "vorix/spch3d/multigrid_matrix.h"

namespace vorix {

// At most this many sweeps in one "SOR" solve.
inline constexpr int sor_max_sweeps = 20000;

// "MGCG" over the hierarchy in mgvalues (built with the solver code 1).
double mgcg_solve(const std::array<int, 3>& n, const double* b, double* x, double tol, const double* A,
                  const int* JA, const int* IA, const double* factors, const MgLines& meshlines,
                  MgValues& mgvalues, const MgBounds& bounds, const MgParams& params);

// "CG": false when its four vectors cannot be had (x is then not changed).
bool cg_solve(const std::array<int, 3>& n, const double* b, double* x, double tol, const double* A,
              const int* JA, const int* IA, const MgBounds& bounds, double& rel);

// The relaxation factor of "SOR" for a grid of nx, ny, nz lines: 2 (1 - pi/n)
// on a cube of n lines, 1.8 where that is 2 or more or 1 or less.
double sor_omega(int nx, int ny, int nz);

// "SOR": odd-first over-relaxation sweeps until a sweep's relative change is
// below a threshold that starts at tol and shrinks tenfold at each residual
// test; it gives up on divergence or after sor_max_sweeps sweeps.
double sor_solve(const std::array<int, 3>& n, const double* b, double* x, double tol, const double* A,
                 const int* JA, const int* IA, const MgBounds& bounds);

}  // namespace vorix
