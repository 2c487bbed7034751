// Reuse of the 3D FFT space-charge field by scaling: between computations
// the rest-frame field is multiplied by factors that follow the bunch's
// sizes, energy and charge, and the per-step decision whether to compute
// anew, with the step it leaves.
#pragma once

#include "vorix/core/scalefac.h"

namespace vorix {

// The reuse rule of both 3D solvers, with the solver's own saved state and
// field computation; with `follow` the reuse also moves the grid's lower
// limits with the bunch size and refreshes the diagonal of g_mat (a grid
// whose map is diagonal, relative to the bunch centre).
// A row that cannot be written prints its message indented by `indent`
// blanks (1 for the FFT rule, 10 for the multigrid rule).
void set_scale3d_rule(Scale3dState& st, void (*compute)(), bool follow, int indent);

// Every time step with "LSPCH3D", and once at the completed transition from
// the ring grid: prepares the 3D field of the step and proposes input.h_step.
void set_scale3d();

// Start of the bunch tracking with a 3D solver: the first step is "H_MIN"
// and the first decision computes a field.
void ini_set_scale3d();

// The same start in a parallel run, also with one process; the master
// prints the three fixed "FFT3D_PAR" lines of the parallel build.
void par_ini_set_scale3d();

// End of every 3D field computation: the reference values of the scaling
// laws (charge, gamma, sizes, aspect ratio and exponents).
void set_reference3d();

}  // namespace vorix
