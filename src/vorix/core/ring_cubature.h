// Block `ring_cubature`: what the adaptive cubature of the ring-cell fields
// (ubf_int, spch/ring_integrals.h) carries from one call to the next.
//
// relerr holds the relative errors of the last five rule applications; a call
// writes its errors into slots 1, 2, ... from slot 1 and stops once their sum
// over six is below 1e-6, so the first tests of a call still see slots that
// earlier calls wrote.  A result can therefore depend (within the tolerance)
// on the integrals computed before it.  Zero at program start and cleared at
// the start of every column of the ring tables (spch/ring_tables.h), so that
// a column does not depend on which process computed the ones before it.
#pragma once

#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

struct RingCubature {
  fortio::FixedArray<double, 1, 5> relerr;  // "RELERR" relative error of the latest rule applications
};
VORIX_BLOCK(RingCubature, ring_cubature)

}  // namespace vorix
