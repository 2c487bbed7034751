// Not built yet: the mirror charges stay as the deck set them.
#include "vorix/spch/mirror.h"

namespace vorix {

void mirror_switch_off() {}

}  // namespace vorix
