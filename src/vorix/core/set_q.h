// Block `set_q`: which half of a quadrupole's strength the first field
// evaluation after its set-up completes.  readq sets exactly one flag per
// element, getq clears it once the derivation is done.
#pragma once

#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

struct SetQ {
  fortio::FixedArray<bool, 1, 500> q_from_k;     // gradient from "Q_K" and the particle's momentum
  fortio::FixedArray<bool, 1, 500> q_from_grad;  // "Q_K" from the gradient, printed
};
VORIX_BLOCK(SetQ, set_q)

}  // namespace vorix
