// For now no moment is computed and nothing is printed: the particle store
// and its sums do not exist yet, so every routine returns at once.
#include "vorix/diag/emittance.h"

#include "vorix/parallel/parallel.h"

namespace vorix {
void emittance_monitor(bool, int) {}
void output_emit(bool) {
  if (not_master()) return;
}
void beam_monitor() {}
void density_monitor() {}
}  // namespace vorix
