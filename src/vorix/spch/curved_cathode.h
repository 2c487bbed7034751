// The curved cathode: its contour and the ring-charge system that models it.
#pragma once

#include "fortio/array.h"

namespace vorix {

// Once per deck read with "L_CURVED_CATHODE": reads the contour
// "CATHODE_CONTOUR" (np_caco records of z, r [m] and the direction along the
// surface, from the apex on the axis outwards) into curve_cath, places the
// ring charges behind it and stores the inverse of their influence matrix.
// A missing or unreadable file, fewer than 2 points and a singular matrix
// stop the run.
void ini_curvcath();

// a(1:n, 1:n) replaced by its inverse: Gauss-Jordan elimination with full
// pivoting (the last of equal candidates is the pivot); an exactly zero
// pivot prints "Error in matrix inversion" and "singular matrix" and stops.
void invert_a(fortio::Array<double, 2>& a, int n);

// Once per ring-grid computation with "L_CURVED_CATHODE", with the scale
// factors at 1: the ring charges that cancel the bunch field along the
// contour at its points, and their field added to er and ez of the grid.
// Contour points inside the grid take the interpolated field, those outside
// the sum over the charged cells.
void correct_cathode();

}  // namespace vorix
