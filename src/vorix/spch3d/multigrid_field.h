// Step choice of the 3D multigrid space charge and its grid fields.
#pragma once

namespace vorix {

// Every time step with "LSPCH3DMG", and once at the completed transition
// from the ring grid: prepares the multigrid field of the step and proposes
// input.h_step.
void set_scale3d_mg();

}  // namespace vorix
