// Block `q_overlap`: a quadrupole whose range [b1, b8] overlaps that of a
// quadrupole with a higher number; the field routine then sums the later ones.
#pragma once

#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

struct QOverlap {
  fortio::FixedArray<bool, 1, 500> q_overlap;
};
VORIX_BLOCK(QOverlap, q_overlap)

}  // namespace vorix
