// Block `c_overlap`: cavity j overlaps a later cavity of the table.  The
// cavity reader sets the flag on the earlier cavity of each overlapping
// pair; the field evaluation and beam loading then go on past it and sum.
#pragma once

#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

struct COverlap {
  fortio::FixedArray<bool, 1, 500> c_overlap;
};
VORIX_BLOCK(COverlap, c_overlap)

}  // namespace vorix
