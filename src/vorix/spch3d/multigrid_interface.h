// The multigrid Poisson solver of the 3D space charge: the potential on a
// rectangular grid of non-equidistant lines whose six faces are each a
// Dirichlet face (potential 0) or an open face (far field falling off as
// 1/r), by "MG", "MGCG", "CG" or "SOR".  Units: A phi = b with b the source
// integrated over each control volume (epsilon0 = 1).
//
// Full-grid arrays hold one value per node at (k ny + j) nx + i, x fastest.
// Results: 0 solved (final relative residual below 1), 1 storage cannot be
// had (nothing solved), 2 final relative residual of 1 or more, 4 solver code
// not 0 to 3 (nothing solved).
#pragma once

#include <array>

#include "vorix/core/mg_solver.h"
#include "vorix/spch3d/multigrid_matrix.h"

namespace vorix {

// The tracker's entry: n the line counts nx, ny, nz; lines the x, then y,
// then z line coordinates (ascending); rhs the right-hand side at every node
// (free nodes read); sol the potential (free nodes written, Dirichlet planes
// untouched); solver the solver code; the face codes (0 Dirichlet, 1 open)
// of x low, x upper, y low, y upper, z low, z upper; tol the tolerance of the
// relative residual (at least 1e-6 is used); b a work vector of the free
// nodes; x the start value in free-node order on entry and the solution on
// return; flag 0 on the first call, 2 when the sizes may have changed, 1 when
// they are those of the previous call; a call that solves sets it to 1.
int mginterface_(const int* n, const double* lines, const double* rhs, double* sol, const int& solver,
                 const int& xlow, const int& xupp, const int& ylow, const int& yupp, const int& zlow,
                 const int& zupp, const double& tol, double* b, double* x, int& flag);

// The same with the scalars by value.
int mginterface(const int* n, const double* lines, const double* rhs, double* sol, int solver, int xlow, int xupp,
                int ylow, int yupp, int zlow, int zupp, double tol, double* b, double* x, int& flag);

// The driver: storage, matrix, method, result.  meshlines holds the line
// coordinates of this call; tol is read only.
int multigridpoisson(const std::array<int, 3>& n, const MgLines& meshlines, const double* rhs, double* sol,
                     const double* tol, const MgParams& params, double* b, double* x, int& flag);

}  // namespace vorix
