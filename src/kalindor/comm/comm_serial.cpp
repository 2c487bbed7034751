// Communication layer of the serial build.
#include "kalindor/comm/comm.h"
