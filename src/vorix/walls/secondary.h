// Secondary emission at aperture walls.
#pragma once

#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

// Working values of the secondary-emission parameters of each aperture, in
// the units the yield uses, made by ini_secondary from the deck values of
// c_aperture, which stay as read, so that setting an aperture up again (a
// parameter scan) converts the deck values once more instead of converting
// them twice.
struct SecondaryParams {
  fortio::FixedArray<double, 1, 500> epm;  // "SE_EPM" / 511 [units of m c^2]
  fortio::FixedArray<double, 1, 500> esc;  // |"SE_ESC"| / 511000 [units of m c^2]
  fortio::FixedArray<double, 1, 500> ff2;  // "SE_FF2" * 1e6 [V/m]
};
VORIX_BLOCK(SecondaryParams, secondary_params)

// Switches secondary emission on for aperture i and converts its parameters.
void ini_secondary(int i);

// Creates the secondary electrons of the particle being pushed, whose work
// vector already holds the hit point; (nx, ny, nz) is the unit wall normal
// pointing into the open region, laboratory frame; i the aperture.
void secondary(double nx, double ny, double nz, int i);

// The two unit vectors (e1, e2) that complete the unit normal n to a
// right-handed orthonormal frame (e1 x e2 = n).  Built one fixed way, so that
// runs are reproducible: a is the coordinate axis along which n has its
// smallest component in magnitude (x before y before z on equal magnitudes),
// e1 = (n x a) / |n x a| and e2 = n x e1.
void wall_frame(double nx, double ny, double nz, double e1[3], double e2[3]);

}  // namespace vorix
