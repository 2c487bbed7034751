// Laser fields of &LASER.
#pragma once

#include <string>

namespace vorix {

// The four sizes of the laser field-map file `name` (nx, ny, nz, nl are 0 on entry).
void get_map_size(const std::string& name, int& nx, int& ny, int& nz, int& nl);

// Sets up laser j of &LASER.
void readl(int& j);

// Summed laser field at (x, y, z) [m] and time t [ns]: E [V/m] and c*B
// [V/m]; j the number of the laser that holds the point, 0 when none.
void getl(double x, double y, double z, double& ex, double& ey, double& ez, double& bx,
          double& by, double& bz, double t, int& j);

}  // namespace vorix
