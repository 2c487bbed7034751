// Grid transfers of the multigrid cycles between a fine level F and the next
// coarser level C, both given by their keep-flags over the finest grid's
// lines (x lines, then y, then z): a coarse line is always a fine line, and
// no two neighbouring fine lines are both left out of C.
//
// A coarse node is a free node of F whose three lines all belong to C.  Its
// fine-only neighbour on one side is the free node of F on the neighbouring
// line of F there, when C leaves that line out.  Neighbours in z take part in
// the restrictions only on a Dirichlet z side.
#pragma once

#include <array>

#include "vorix/core/mg_solver.h"
#include "vorix/spch3d/multigrid_matrix.h"

namespace vorix {

// Full weighting of the fine vector (F's scaled residual) into the coarse
// vector: 27-point weights 1/8, 1/16, 1/32, 1/64 where both neighbours of a
// direction are fine-only, the result scaled by 1.5 for each direction with
// one such neighbour and by 2 for each direction with none.
void restrict_full(const std::array<int, 3>& n, const std::array<int, 3>& nf, const std::array<int, 3>& nc,
                   const int* mask_f, const int* mask_c, const double* fine, double* coarse,
                   const MgBounds& bounds);

// Half weighting, used in slow-convergence mode: the mean of the node's value
// and the mean of its fine-only face neighbours.
void restrict_half(const std::array<int, 3>& n, const std::array<int, 3>& nf, const std::array<int, 3>& nc,
                   const int* mask_f, const int* mask_c, const double* fine, double* coarse,
                   const MgBounds& bounds);

// Trilinear interpolation of the coarse vector (C's correction) onto F on its
// non-equidistant lines: injection at the coarse nodes, then passes along x,
// y and z; a Dirichlet plane next to a node counts with the potential 0.
// Leaves F's steps in the solver's dx, dy, dz.
void interpol(const std::array<int, 3>& n, const std::array<int, 3>& nf, const std::array<int, 3>& nc,
              const int* mask_f, const int* mask_c, double* fine, const double* coarse,
              const MgLines& meshlines, const MgBounds& bounds);

}  // namespace vorix
