// Block `set_t`: the re-initialisation flag of the time-dependent plasma
// field, which makes the plasma-field routine recompute its state at its next
// call (the cavity phasing sets it before every trial of the reference
// particle).  Program start is false.
#pragma once

#include "vorix/core/state.h"

namespace vorix {

struct SetT {
  bool l_time_reset = false;
};
VORIX_BLOCK(SetT, set_t)

}  // namespace vorix
