// Block `fitpar`: the ten coefficients of the cubic fit of the mesh element
// being evaluated (scratch of every finite-element field evaluation).
#pragma once

#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

struct Fitpar {
  fortio::FixedArray<double, 1, 10> fit_coef;  // c1..c10 of w(xi, eta)
};
VORIX_BLOCK(Fitpar, fitpar)

}  // namespace vorix
