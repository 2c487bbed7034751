// The 3D space-charge field at a particle, interpolated from the grid.
#pragma once

#include <array>

namespace vorix {

// Field at (xrel, yrel, zrel) [m] relative to the grid centre: Ex, Ey, Ez
// [V/m] and c*Bx, c*By, c*Bz [V/m].  All six are 0 while no grid field is
// available.
void scgridinterpolate(double xrel, double yrel, double zrel, std::array<double, 6>& field);

}  // namespace vorix
