// Block `grid`: settings of the cylindrical (r-z) space-charge grid.
#pragma once

#include "vorix/core/state.h"

namespace vorix {

struct Grid {
  int nrad = 0;      // "NRAD" radial rings of the grid
  int nlong_in = 0;  // "NLONG_IN" longitudinal cells of the grid
};
VORIX_BLOCK(Grid, grid)

}  // namespace vorix
