// Block `c_aperture`: the aperture table.
#pragma once

#include "fortio/array.h"
#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

struct CAperture {
  fortio::FixedArray<bool, 1, 500> se_switch;  // secondary emission on at aperture i
  fortio::Array<int, 1> start_status;  // status a delayed secondary takes when it starts (0:N-1), alloc code 22
  int n_ap = 0;                        // apertures with a table file
  int max_secondary = 0;               // "MAX_SECONDARY" store capacity with secondary emission
  fortio::Array<double, 3> ap_tab;     // table rows (1:n_alloc, 1:2, 1:n_ap), alloc code 2
};
VORIX_BLOCK(CAperture, c_aperture)

}  // namespace vorix
