// Block `quad`: the quadrupole table.
#pragma once

#include "fortio/array.h"
#include "vorix/core/state.h"

namespace vorix {

struct Quad {
  int n_qprof = 0;                    // quadrupoles whose "Q_TYPE" names a profile file
  fortio::Array<double, 3> quad_tab;  // gradient profile rows (1:n_alloc, 1:3, 1:n_qprof), alloc code 6
};
VORIX_BLOCK(Quad, quad)

}  // namespace vorix
