// Communication layer of the mpi build.
#include <mpi.h>
#include "kalindor/comm/comm.h"

namespace kalindor {
int maxprt() { return 300000; }
}  // namespace kalindor
