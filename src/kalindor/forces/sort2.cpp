/*
 * Passes the message for an exhausted sort stack to fipaus.
 */
#include "kalindor/forces/sort2.h"

#include "kalindor/core/fileio.h"

namespace kalindor {

void sort2_stack_exhausted() { fipaus("NSTACK too small in sort2"); }

}  // namespace kalindor
