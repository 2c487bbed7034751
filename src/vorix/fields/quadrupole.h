// Quadrupole fields of &QUADRUPOLE.
#pragma once

namespace vorix {

// Sets up quadrupole j of &QUADRUPOLE.
void readq(int& j);

// Quadrupole field c*B [V/m] at (x, y, z) [m]; j the quadrupole number, 0
// when the point lies in none.
void getq(double x, double y, double z, double& bx, double& by, double& bz, int& j);

}  // namespace vorix
