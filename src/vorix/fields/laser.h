// Laser fields of &LASER.
#pragma once

namespace vorix {

// Sets up laser j of &LASER.
void readl(int& j);

// Summed laser field at (x, y, z) [m] and time t [ns]: E [V/m] and c*B
// [V/m]; j the number of the laser that holds the point, 0 when none.
void getl(double x, double y, double z, double& ex, double& ey, double& ez, double& bx,
          double& by, double& bz, double t, int& j);

}  // namespace vorix
