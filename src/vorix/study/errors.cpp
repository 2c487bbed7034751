// For now no error is drawn and no error table is written: every routine
// returns at once.
#include "vorix/study/errors.h"

#include "vorix/parallel/parallel.h"

namespace vorix {
void ini_errors() {}
void set_errors() {}
void set_bunch_errors() {}
void out_error() {
  if (not_master()) return;
}
void close_error() {
  if (not_master()) return;
}
}  // namespace vorix
