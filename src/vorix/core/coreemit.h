// Data module `coreemit`: work arrays of the core emittances, one entry per
// particle-store column (alloc code 21).  The particle reader also uses
// i_arrx for the emission order, creating it itself when code 21 does not.
#pragma once

#include "fortio/array.h"
#include "vorix/core/state.h"

namespace vorix {

struct Coreemit {
  fortio::Array<double, 1> percx, epsix, cemitx;  // (1:N)
  fortio::Array<double, 1> percy, epsiy, cemity;
  fortio::Array<double, 1> percz, epsiz, cemitz;
  fortio::Array<int, 1> i_arrx, i_arry, i_arrz;  // column numbers 1..N, sorted by the users
};
VORIX_BLOCK(Coreemit, coreemit)

}  // namespace vorix
