// Block `steer`: the status selection of the steering file.  stat(m, s) tells
// whether particles of status code s take part in the sums of selection m
// (1 or 2; the density monitor uses selection 2).  Set by the deck reader
// before and from the steering file; set_defaults leaves it alone.
#pragma once

#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

struct Steer {
  fortio::FixedArray<bool, 1, 2, -100, 100> stat;  // "STAT"
};
VORIX_BLOCK(Steer, steer)

}  // namespace vorix
