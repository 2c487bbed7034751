// Dipole fields of &DIPOLE.
#pragma once

namespace vorix {

// Sets up dipole j of &DIPOLE.
void readd(int& j);

// Dipole field c*B [V/m] at (x, y, z) [m]; j the dipole number, 0 when the
// point lies in none.  The force summation passes l = 0.  The dipole reads
// the particle being pushed from the store's work vectors.
void getd(double x, double y, double z, double& bx, double& by, double& bz, int& j, int l);

}  // namespace vorix
