// Blocks `grid` and `merge_plot`: the &CHARGE settings of the cylindrical
// (r-z) ring grid and its cell-merge columns.
#pragma once

#include <string>

#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

struct Grid {
  double z_front = 0;         // head end of the ring grid relative to the bunch mean z [m]
  double z_back = 0;          // tail end of the ring grid relative to the bunch mean z [m]
  double r_max = 0;           // radial extent of the ring grid [m]
  double cell_var = 0;        // "CELL_VAR" innermost over outermost ring width
  double min_grid = 0;        // "MIN_GRID" smallest longitudinal cell [m]
  double r_zero = 0;          // "R_ZERO" cathode curvature radius at the axis [m]
  double z_trans = 0;         // "Z_TRANS" position of the transition to a 3D solver [m]
  double min_grid_trans = 0;  // "MIN_GRID_TRANS" smallest cell during a transition [m]
  double max_scale = 0;       // "MAX_SCALE" limit of the scale-factor change for field reuse
  double exp_control = 0;     // "EXP_CONTROL" expansion control of the time step
  // Cell-merge table, one column per "MERGE_i" in use: first cell, cells per
  // group, number of groups - 1.
  fortio::FixedArray<int, 1, 3, 1, 10> merge_tab;
  double n_min = 0;           // "N_MIN" step sizing during emission
  int n_merge = 0;            // merge_tab columns in use
  int max_count = 0;          // "MAX_COUNT" count limit of field reuse
  int nlong_in = 0;           // "NLONG_IN" requested longitudinal cells (the arrays' size)
  int nlong = 0;              // longitudinal cells of the current grid, at most "NLONG_IN"
  int nrad = 0;               // "NRAD" number of rings
  bool l_bunch_changed = false;  // the bunch changed abruptly: the step bound keeps the step once
  bool l_qscale = false;      // "L_QSCALE" rescale the stored field on a charge change
  std::string cathode_contour = std::string(150, ' ');  // "CATHODE_CONTOUR" contour file
};
VORIX_BLOCK(Grid, grid)

// Column i is "MERGE_i": first cell, last cell, cells per group.
struct MergePlot {
  fortio::FixedArray<int, 1, 3> merge_1;   // "MERGE_1"
  fortio::FixedArray<int, 1, 3> merge_2;   // "MERGE_2"
  fortio::FixedArray<int, 1, 3> merge_3;   // "MERGE_3"
  fortio::FixedArray<int, 1, 3> merge_4;   // "MERGE_4"
  fortio::FixedArray<int, 1, 3> merge_5;   // "MERGE_5"
  fortio::FixedArray<int, 1, 3> merge_6;   // "MERGE_6"
  fortio::FixedArray<int, 1, 3> merge_7;   // "MERGE_7"
  fortio::FixedArray<int, 1, 3> merge_8;   // "MERGE_8"
  fortio::FixedArray<int, 1, 3> merge_9;   // "MERGE_9"
  fortio::FixedArray<int, 1, 3> merge_10;  // "MERGE_10"
};
VORIX_BLOCK(MergePlot, merge_plot)

}  // namespace vorix
