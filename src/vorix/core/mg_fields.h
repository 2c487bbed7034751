// Block `mg_fields`: the multigrid Poisson solver (alloc code 14).
#pragma once

#include "fortio/array.h"
#include "vorix/core/state.h"

namespace vorix {

struct MgFields {
  fortio::Array<double, 1> mg_work1, mg_work2;  // (1:n_mgnode)
  fortio::Array<double, 1> mg_lines;            // grid-line coordinates of the three axes (1:n_mgline)
  fortio::Array<double, 1> mg_work3, mg_work4;  // (1:n_mgnode)
  int n_mgnode = 0;  // (2 NXF + 1)(2 NYF + 1)(2 NZF + 1)
  int n_mgline = 0;  // (2 NXF + 1) + (2 NYF + 1) + (2 NZF + 1)
};
VORIX_BLOCK(MgFields, mg_fields)

}  // namespace vorix
