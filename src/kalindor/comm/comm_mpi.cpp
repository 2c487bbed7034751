// Communication layer of the mpi build.
#include <mpi.h>
#include "kalindor/comm/comm.h"
