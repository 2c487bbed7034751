// For now no output table is opened: no switch selects one yet, so both
// routines return at once.
#include "vorix/diag/output_files.h"

#include "vorix/parallel/parallel.h"

namespace vorix {
void open_sav_file() {
  if (not_master()) return;
}
void clos_sav_file() {
  if (not_master()) return;
}
}  // namespace vorix
