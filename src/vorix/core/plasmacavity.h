// Data module `plasmacavity`: the plasma a0 maps (alloc code 25), A = n_a0map
// maps with grid indices 0:n_plasx, 0:n_plasy, 0:n_plasz.
#pragma once

#include "fortio/array.h"
#include "vorix/core/state.h"

namespace vorix {

struct Plasmacavity {
  fortio::Array<double, 4> a0_map;                           // (0:n_plasx, 0:n_plasy, 0:n_plasz, 1:A)
  fortio::Array<int, 1> p_nx, p_ny, p_nz;                    // map sizes (1:A)
  fortio::Array<double, 1> pxmin, pymin, pzmin, pdx, pdy, pdz;  // origin and step (1:A)
};
VORIX_BLOCK(Plasmacavity, plasmacavity)

}  // namespace vorix
