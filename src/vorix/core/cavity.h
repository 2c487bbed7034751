// Block `cavity`: the RF cavity table.
#pragma once

#include "fortio/array.h"
#include "vorix/core/state.h"

namespace vorix {

struct Cavity {
  int n_cav = 0;    // cavities with a field file
  int n_fem = 0;    // finite-element cavities
  int n_a0map = 0;  // plasma a0 maps
  // On-axis field table rows of each cavity (1:n_alloc, 1:5, 1:n_cav), alloc code 3.
  fortio::Array<double, 3> cav_tab;
};
VORIX_BLOCK(Cavity, cavity)

}  // namespace vorix
