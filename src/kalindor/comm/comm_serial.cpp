// Communication layer of the one-process build: its limits and records.  The
// exchange routines of one process are in comm_one_process.cpp.
#include "kalindor/comm/comm.h"

namespace kalindor {

// The one-process build carries the large particle limit and the small mesh.
int maxprt() { return 2001000; }
int maxgre() { return 50000; }
bool older_release() { return false; }

}  // namespace kalindor
