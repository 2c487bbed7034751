// Communication layer of the console build of the older release: the limits
// of the parallel build on one process, whose exchange routines are in
// comm_one_process.cpp.
#include "kalindor/comm/comm.h"

namespace kalindor {

int maxprt() { return 300000; }
int maxgre() { return 2500000; }
bool older_release() { return true; }

}  // namespace kalindor
