// For now nothing is counted or printed: the particle store does not exist yet.
#include "vorix/diag/statistics.h"

namespace vorix {
void statistics() {}
}  // namespace vorix
