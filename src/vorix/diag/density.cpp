// For now the density monitor writes no row.
#include "vorix/diag/emittance.h"

namespace vorix {
void density_monitor() {}
}  // namespace vorix
