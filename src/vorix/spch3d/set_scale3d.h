// Step choice of the 3D FFT space charge: whether the 3D grid field of a
// time step is computed anew or reused with new scale factors.
#pragma once

namespace vorix {

// Every time step with "LSPCH3D", and once at the completed transition from
// the ring grid: prepares the 3D field of the step and proposes input.h_step.
void set_scale3d();

}  // namespace vorix
