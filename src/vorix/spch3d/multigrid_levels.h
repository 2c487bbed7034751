// The level hierarchy of the multigrid solver: ever coarser grids made by
// leaving out grid lines where the steps are small compared with the level's
// smallest step (semi-coarsening on non-equidistant lines), each with its own
// re-discretised matrix.
#pragma once

#include <array>
#include <vector>

#include "vorix/core/mg_solver.h"
#include "vorix/spch3d/multigrid_matrix.h"

namespace vorix {

// Steps of the level whose keep-flags over the nf finest lines x are mask:
// h[p] = distance from the level's line p to its line p + 1, the last one 0.
// Returns the level's line count.
int mg_mask_steps(const double* x, const int* mask, int nf, double* h);

// Builds the hierarchy of the current solve into mgvalues: the masks and line
// counts of the levels and, from level 1 on, their matrices, volumes and
// vectors (level 0 uses the solver's finest arrays and gets a work vector of
// N); with the solver code 1 also the four "MGCG" vectors.  dx, dy, dz are
// work arrays and hold the steps of the last level built on return.
// Returns 0, 1 when storage cannot be had, 5 when no coarser level can be
// formed.
int mg_init(const std::array<int, 3>& n, const MgLines& meshlines, std::vector<double>& dx,
            std::vector<double>& dy, std::vector<double>& dz, MgValues& mgvalues,
            const MgParams& params, const MgBounds& bounds);

// Ends the hierarchy of a solve.  Its storage stays with the solver for the
// next solve on a grid of the same size.
void release_mgvalues(MgValues& mgvalues, const MgParams& params);

}  // namespace vorix
