// Global data of the multigrid Poisson solver: the grid lines and steps of the
// current call, the finest-level matrix in compressed rows, the control
// volumes and the level hierarchy of the multigrid methods.
//
// The solver owns all of it.  Storage is sized when the control flag of a call
// is 0 or 2 (first call, sizes may have changed) and reused while it is 1: the
// level hierarchy is rebuilt by every multigrid solve inside the storage kept
// from earlier solves, so that neither a cycle nor a sweep allocates.
//
// Vectors of the solver hold only the free nodes (nodes not on a Dirichlet
// plane), numbered from 0 with x fastest, then y, then z.
#pragma once

#include <array>
#include <vector>

#include "vorix/core/state.h"

namespace vorix {

// The boundary codes of the six faces (0 Dirichlet, 1 open) and the solver
// code (0 "MG", 1 "MGCG", 2 "CG", 3 "SOR") of one call.
struct MgParams {
  int xlow = 1, ylow = 1, zlow = 1;
  int xupp = 1, yupp = 1, zupp = 1;
  int solver = 0;
};

// Derived from MgParams: `open` is 1 when any face is open; a skip count is 1
// for a Dirichlet face, whose plane holds no free nodes, and 0 for an open one.
struct MgBounds {
  int open = 1;
  int xlow_skip = 0, xupp_skip = 0;
  int ylow_skip = 0, yupp_skip = 0;
  int zlow_skip = 0, zupp_skip = 0;
};

// The level hierarchy of one "MG" or "MGCG" solve.  Level 0 is the finest grid
// (its matrix and volumes are the solver's A, IA, JA, factors); a level's
// lines are a subset of the finest lines, given by its mask.  The per-level
// vectors are slots of `maxlevels`; only the first `nlevels` are in use.
struct MgValues {
  int nlevels = 0;    // levels of the current hierarchy, level 0 included
  int maxlevels = 0;  // 4 floor(log2(max(nx, ny, nz))) slots
  std::vector<std::array<int, 3>> level_lines;  // lines of each slot in x, y, z
  std::vector<std::vector<int>> level_mask;     // keep-flags over the nx + ny + nz finest lines
  std::vector<std::vector<double>> level_A;     // levels 1 on: matrix values
  std::vector<std::vector<int>> level_IA;       // levels 1 on: row starts (nL + 1)
  std::vector<std::vector<int>> level_JA;       // levels 1 on: columns
  std::vector<std::vector<double>> level_factors;  // levels 1 on: control volumes
  std::vector<std::vector<double>> level_rhs;   // levels 1 on: right-hand side of the correction
  std::vector<std::vector<double>> level_sol;   // levels 1 on: the correction
  std::vector<std::vector<double>> level_work;  // every level: scaled residual, then interpolated correction
  std::vector<double> cg_q, cg_r, cg_z, cg_p;   // "MGCG" vectors of the finest free nodes
};

// What the latest solve did: the method that ran (a multigrid solve without
// coarser levels runs "CG"), its cycles, iterations or sweeps, and the final
// relative residual it reported.  For "MG" also the cycle after which the
// residual was first tested and the first cycle run in slow-convergence mode
// (0 when none).
struct MgReport {
  int method = -1;
  int iterations = 0;
  double rel = 0;
  int first_test = 0;
  int slow_from = 0;
};

struct MgSolver {
  std::array<std::vector<double>, 3> meshlines;  // x, y, z line coordinates of the current call
  std::vector<double> dx, dy, dz;  // steps to the next line, last 0; overwritten per level
  std::vector<int> line_kept;      // scratch of the transfers: fine lines the coarse level keeps
  std::vector<double> A;    // finest matrix values, compressed rows, diagonal first
  std::vector<int> JA;      // column of each entry of A
  std::vector<int> IA;      // start of each row; IA[N] = number of entries
  std::vector<double> factors;  // control volume of each free node
  MgValues mgvalues;
  // "CG": the diagonal of A, the residual, the search direction, and A times
  // the search direction (also the preconditioned residual).
  std::vector<double> cg_d, cg_r, cg_p, cg_q;
  // The warning that "MG" or "MGCG" solves by "CG" is printed once between
  // two calls with the flag 0 or 2 (once per deck read).
  bool cg_fallback_told = false;
  MgReport report;
};
VORIX_BLOCK(MgSolver, mg_solver)

}  // namespace vorix
