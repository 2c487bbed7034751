// For now the screen summary prints nothing.
#include "vorix/diag/emittance.h"
#include "vorix/parallel/parallel.h"

namespace vorix {
void output_emit(bool) {
  if (not_master()) return;
}
}  // namespace vorix
