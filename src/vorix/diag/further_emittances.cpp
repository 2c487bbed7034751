// For now the trace-space, core and sub-ensemble emittances are not formed:
// the three routines return at once.
#include "vorix/diag/emittance.h"

namespace vorix {
void tr_sp_emit(int, double, bool) {}
void core_emit(int, double, bool) {}
void sub_en_emit(int, double, bool) {}
}  // namespace vorix
