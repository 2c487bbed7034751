// Communication layer of the win32 build.
#include "kalindor/comm/comm.h"

namespace kalindor {
int maxprt() { return 300000; }
}  // namespace kalindor
