// Solenoids of &SOLENOID.
#pragma once

namespace vorix {

// Reads the on-axis field profile of solenoid j of &SOLENOID, scales and
// smooths it, stores the coefficients of the third-order paraxial expansion
// and flags overlaps with the solenoids before it.  Called for j = 1..n_sol
// in order, with s_bfield and the scratch buffer of `temp_file` allocated.
void readb(int& j);

// Solenoid field c*B [V/m] at (x, y, z) [m], summed over overlapping
// solenoids; j the (last) solenoid that contributed.  Outside every solenoid
// j = 0 and bx, by, bz are left as they are, so a caller that needs a zero
// presets it.
void getb(double x, double y, double z, double& bx, double& by, double& bz, int& j);

// getb at the n points (x[i], y[i], z[i]), n at most block_lanes, lane by
// lane the values getb gives: the covering solenoid is searched once for
// the block when one solenoid holds every point.
void getb_lanes(int n, const double* x, const double* y, const double* z, double* bx, double* by, double* bz,
                int* j);

}  // namespace vorix
