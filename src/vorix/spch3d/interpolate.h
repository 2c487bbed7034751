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

// The fields of a block of up to grid_block points at once, point j at
// (xrel[j], yrel[j], zrel[j]): field[m][j] holds component m of what
// scgridinterpolate gives at the point, bit for bit, and off[j] whether the
// point lies off the grid (its field is 0).  The warning of a point off the
// grid is left to the caller, who gives it through grid_off_warning in the
// order of its particles.  The lanes run on the instruction set of block
// push_lanes.
inline constexpr int grid_block = 16;
struct GridBlockField {
  alignas(64) double field[6][grid_block];
  bool off[grid_block];
};
void scgridinterpolate_block(int n, const double* xrel, const double* yrel, const double* zrel, GridBlockField& out);

// What a point off the grid does for the particle in the work vectors: the
// warning and a new field at the next chance, while the particle is active
// and the grid is not being prepared for the transition.
void grid_off_warning();

}  // namespace vorix
