#include "fortio/array.h"
