// Data module `laser_map`: the laser field maps (alloc code 1), L = n_lmap
// maps with grid indices 0:n_mafx, 0:n_mafy, 0:n_mafz and 1:n_mafl.
#pragma once

#include "fortio/array.h"
#include "vorix/core/state.h"

namespace vorix {

struct LaserMap {
  fortio::Array<double, 5> las_fldr, las_fldi;  // real and imaginary part of the field
  fortio::Array<int, 1> l_nx, l_ny, l_nz, l_k;  // sizes of each map (1:L)
  fortio::Array<double, 2> om_map, k_map;       // frequency and wave number (1:n_mafl, 1:L)
  fortio::Array<double, 1> lxmin, ldx, lymin, ldy, lzmin, ldz;  // grid origin and step (1:L)
};
VORIX_BLOCK(LaserMap, laser_map)

}  // namespace vorix
