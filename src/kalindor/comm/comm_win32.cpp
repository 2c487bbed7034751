// Communication layer of the win32 build.
#include "kalindor/comm/comm.h"
