// Defaults of one deck read.
#pragma once

namespace vorix {

// Puts the default of every keyword that has one into its member (all
// elements of an array), and the per-pass presets of the run values: the
// step-zone storage, the particle-array row counts, the run flags that each
// pass starts without, the checkpoint origin, the aperture emission switches
// and the cavity, quadrupole, dipole, laser, grid and scan flags that the
// element set-up only ever sets.  Keywords without a default, the run values
// that carry over from pass to pass and the steering table are left alone.
// Called by read_parameters as its first step, once per pass.
void set_defaults();

}  // namespace vorix
