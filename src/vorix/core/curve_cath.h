// Data module `curve_cath`: the curved cathode, its contour points and the
// ring-charge system that models it (alloc code 8).
#pragma once

#include "fortio/array.h"
#include "vorix/core/state.h"

namespace vorix {

struct CurveCath {
  int np_caco = 0;                   // points of the cathode contour, 0 without a curved cathode
  fortio::Array<double, 2> cath_con;  // contour records (1:4, 1:np_caco)
  fortio::Array<double, 1> zc, rc, ec, qc;  // per point (1:np_caco)
  fortio::Array<double, 2> matrix_a;        // ring-charge system (1:np_caco, 1:np_caco)
};
VORIX_BLOCK(CurveCath, curve_cath)

}  // namespace vorix
