// Communication layer of the serial build.
#include "kalindor/comm/comm.h"

namespace kalindor {
// The one-process build carries the large particle limit.
int maxprt() { return 2001000; }
}  // namespace kalindor
