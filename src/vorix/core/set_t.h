// Block `set_t`: the time state of the plasma wake.  l_time_reset makes the
// next wake evaluation fix the wake's time origin anew at the particle it
// evaluates (the plasma set-up sets it, and the cavity phasing before every
// trial of the reference particle).  The bookkeeping of the laser's slippage
// behind c is one copy for all plasma cavities and lives for the whole run.
#pragma once

#include "vorix/core/state.h"

namespace vorix {

struct SetT {
  double wake_amp = 0;       // wake amplitude constant S [V/m]
  bool l_time_reset = false;
  double time_0 = 1e12;      // run time at which the slippage was last advanced [ns]
  double t_zero = 0;         // time offset of the wake phase [ns]
  double dt = 0;             // accumulated slippage of the laser behind c [ns]
};
VORIX_BLOCK(SetT, set_t)

}  // namespace vorix
