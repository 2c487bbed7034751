// The 3D space-charge field by the multigrid Poisson solver: the grid of
// non-equidistant lines around the bunch, the charge on it, the solve, the
// grid fields from the potential, and the per-step reuse decision.
#pragma once

namespace vorix {

// One multigrid field computation on the bunch of the current step: grid
// lines and charge in the rest frame, the potential by mginterface_, the
// laboratory fields on the nodes of the 3D field tables and the reference
// values of the reuse rule.  Sets contrl.l_few_part for a bunch too small to
// have a field.  In the transition zone the grid spans the whole bunch with a
// plane on "Z_TRANS" and holds the charge in front of it; five or fewer
// particles there leave the grid standing with no field on its tables.
void setup_3dfield_mg();

// Every time step with "LSPCH3DMG", and once at the completed transition
// from the ring grid: prepares the multigrid field of the step and proposes
// input.h_step.
void set_scale3d_mg();

}  // namespace vorix
