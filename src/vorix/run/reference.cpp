// For now the reference particle is not tracked: there is no particle store
// and no field yet, so track_ref returns at once.
#include "vorix/run/reference.h"

namespace vorix {
void track_ref(double) {}
}  // namespace vorix
