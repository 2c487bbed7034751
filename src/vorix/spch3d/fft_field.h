// The 3D space-charge field by FFT convolution: the bunch is deposited on a
// Cartesian grid in the rest frame of its mean momentum, along its principal
// axes, and convolved with the integrated Green's function of the Coulomb
// potential on a zero-padded grid of twice the size.
#pragma once

#include "vorix/core/state.h"

namespace vorix {

// Where the time of a field computation goes, summed over the computations
// while `on` is set (the benchmarks set it) [s]: the rest frame and the grid,
// the deposit, the Green's function, the three transforms with the product,
// and the fields with the grid map.
struct FftFieldSplit {
  bool on = false;
  double rest_frame = 0, deposit = 0, green = 0, transforms = 0, fields = 0;
};
VORIX_BLOCK(FftFieldSplit, fft_field_split)

// Node of the 3D field tables at the upper end of the cell that holds the
// coordinate v (grid from vmin with inverse step hinv), kept inside nodes
// n0+2 .. nf-n0 against rounding at the extreme particles; 0 for a
// coordinate off the tables (beyond every index, or not a number).
int grid_cell(double v, double vmin, double hinv, int n0, int nf);

// Computes the rest-frame field tables sc3exg, sc3eyg, sc3ezg of module
// spch3d from the particle store, with the boost and field matrices, the
// grid map and the spacings; a bunch of 5 or fewer active particles, or one
// without extent along a rotated axis, sets contrl.l_few_part and leaves the
// tables as they were.  While the transition zone runs (contrl.l_transition)
// the grid spans the whole bunch but holds the charge in front of "Z_TRANS"
// only, none when five or fewer particles are there.
void setup_3dfield();

// A primitive of 1/r in each of x, y and z: the integral of 1/r over a box is
// the alternating sum of int_green over its eight corners.  No argument may
// be 0.
double int_green(double x, double y, double z);

}  // namespace vorix
