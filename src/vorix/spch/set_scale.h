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

// One row of ".tcheck." in the row format given (the cylindrical and the 3D
// rules print their factors differently): the bunch position, the time, five
// factors and the reuse count.  False after the framed message (its lines
// indented by `indent` blanks, 1 or 10) and the quit flag when the row cannot be
// written.
bool tcheck_row(const char* fmt, const double f[5], int count, int indent = 10);

// A step that a reuse rule leaves is positive and finite; otherwise the step
// becomes "H_MIN".
void keep_step_sane();

// Stretches the stored ring grid with the bunch: radially by ar, along z by
// az, with the spline coefficients of the fields following.
void stretch_grid(double ar, double az);

}  // namespace vorix
