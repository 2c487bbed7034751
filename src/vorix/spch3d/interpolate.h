// The 3D space-charge field at a particle, interpolated from the grid.
#pragma once

#include <array>

#include "vorix/core/state.h"

namespace vorix {

// Test hook: while `on` is set, scgridinterpolate returns `field` at every
// point in place of the grid field, and keeps the position it was asked for.
// Only tests switch it on.
struct Spch3dTestField {
  bool on = false;
  std::array<double, 6> field{};
  std::array<double, 3> rel{};  // xrel, yrel, zrel of the latest call
};
VORIX_BLOCK(Spch3dTestField, spch3d_test_field)

// Field at (xrel, yrel, zrel) [m] relative to the grid centre: Ex, Ey, Ez
// [V/m] and c*Bx, c*By, c*Bz [V/m].  All six are 0 while no grid field is
// available.
void scgridinterpolate(double xrel, double yrel, double zrel, std::array<double, 6>& field);

}  // namespace vorix
