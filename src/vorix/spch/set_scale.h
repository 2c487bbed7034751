// Step choice of the space-charge tracking: whether the grid field of a time
// step is computed anew or the stored one is reused with new scale factors,
// and the step h_step that goes with it.
#pragma once

namespace vorix {

// Start of the bunch tracking with space charge: the first step is "H_MIN".
void ini_set_scale();

// Every time step with space charge: prepares the space-charge field of the
// step and proposes the step input.h_step between "H_MIN" and "H_MAX".
void set_scale();

// End of every field computation: records the bunch's charge, gamma and
// sizes (emitt) as the reference of later reuse, fits the exponents of the
// scaling laws to its aspect ratio and sets the scale factors to 1 at the
// time of the particle store.
void scaling_reference();

// The exponents of the scaling laws (module scalefac) for the rest-frame
// aspect ratio a, which goes to scalefac.a_ratio; the 3D solvers use it too.
void fit_exponents(double a);

// Stretches the stored ring grid with the bunch: radially by ar, along z by
// az, with the spline coefficients of the fields following.
void stretch_grid(double ar, double az);

// A bunch tracking that asks for a field that is not built in this version
// (the multigrid solver, the transition to a 3D solver, mirror charges) stops here with
// a message naming it, before the first step, instead of running without it.
void require_space_charge();

}  // namespace vorix
