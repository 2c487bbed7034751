// Dipole fields of &DIPOLE.
#pragma once

namespace vorix {

// Sets up dipole j of &DIPOLE.
void readd(int& j);

// Dipole field c*B [V/m] at (x, y, z) [m]; j the dipole number, 0 when the
// point lies in none.  The force summation passes l = 0.  The dipole reads
// the particle being pushed from the store's work vectors.
void getd(double x, double y, double z, double& bx, double& by, double& bz, int& j, int l);

// Whether a dipole still waits for the first particle inside it to derive
// its strength or radius from that particle's momentum.
bool dipole_pending();

// getd at the n points (x[i], y[i], z[i]), n at most block_lanes, lane by
// lane the values getd gives, the frames and regions of each dipole on
// vector lanes.  False, with nothing evaluated, while a dipole is pending:
// the points are then to be evaluated one by one by getd.
bool getd_lanes(int n, const double* x, const double* y, const double* z, double* bx, double* by, double* bz,
                int* j);

}  // namespace vorix
