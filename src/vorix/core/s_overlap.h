// Block `s_overlap`: a solenoid whose z range overlaps that of a solenoid
// with a higher number; the field routine then sums the later ones.
#pragma once

#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

struct SOverlap {
  fortio::FixedArray<bool, 1, 70> s_overlap;
};
VORIX_BLOCK(SOverlap, s_overlap)

}  // namespace vorix
