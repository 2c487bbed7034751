// Block `bunch`: bunch-wide times and positions.  Program start is zero.
#pragma once

#include "vorix/core/state.h"

namespace vorix {

struct Bunch {
  double t_bunch_start = 0;  // time at which bunch tracking starts [ns]
  double t_emit_rms = 0;     // rms spread of the emission times [ns]
  double t_emit_last = 0;    // latest time of the particles waiting for emission [ns]
  double t_emit_first = 0;   // earliest time of the particles waiting for emission [ns]
  double z_tail = 0;         // smallest z of the bunch [m]
  double z_head = 0;         // largest z of the bunch [m]
  double debunch = 0;        // "DEBUNCH" debunch factor
  double debunch_limit = 0;  // debunch limit [m]
};
VORIX_BLOCK(Bunch, bunch)

}  // namespace vorix
