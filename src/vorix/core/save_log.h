// Block `save_log`: the output switches and the cathode switches as the deck
// read left them, kept by the scan set-up before it switches the tables off
// for the scan.  The output switches stay off for the rest of the pass; every
// scan run starts again with "LMIRROR" and the crossover bookkeeping of the
// deck read.
#pragma once

#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

struct SaveLog {
  // "EMITS", "PHASES", "TRACKS", "REFS", "TCHECKS", "CATHODES", "C_EMITS",
  // the second emittance tables, "LARMORS", "TR_EMITS", "T_PHASES",
  // "DENSITYS", "LANDFS", "SIGMAS", "PHASE_SCAN", the field table and
  // "SUB_EMITS", in this order.
  fortio::FixedArray<bool, 1, 17> sw_saved;
  bool lmirror_saved = false;  // "LMIRROR"
  bool lcross_saved = false;   // crossover bookkeeping (contrl.l_cross)
};
VORIX_BLOCK(SaveLog, save_log)

}  // namespace vorix
