// Block `hashsteps`: the cell lengths of the spatial hash of each
// finite-element data set (1:n_fem) and their inverses.  The hash grid has
// 500 cells along z from fem_zmin to fem_zmax and 70 along r from the axis
// to fem_rmax; the arrays are created by the first hash build after the
// finite-element arrays were allocated.
#pragma once

#include "fortio/array.h"
#include "vorix/core/state.h"

namespace vorix {

struct Hashsteps {
  fortio::Array<double, 1> hash_dz;     // (fem_zmax - fem_zmin)/500 [m]
  fortio::Array<double, 1> hash_dr;     // fem_rmax/70 [m]
  fortio::Array<double, 1> hash_dzinv;  // 500/(fem_zmax - fem_zmin) [1/m]
  fortio::Array<double, 1> hash_drinv;  // 70/fem_rmax [1/m]
};
VORIX_BLOCK(Hashsteps, hashsteps)

}  // namespace vorix
