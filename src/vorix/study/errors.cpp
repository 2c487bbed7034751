// Stand-ins until the error study is built: a deck that switches it on
// ("LERROR") stops in the element set-up with a message naming the study;
// without it no error is drawn and no error table is written.
#include "vorix/study/errors.h"

#include <cstdio>

#include "fortio/format.h"
#include "vorix/parallel/parallel.h"
#include "vorix/core/stop.h"

namespace vorix {
namespace {

[[noreturn]] void not_available() {
  if (is_master())
    fortio::write(stdout, "(/,10X,A,/,10X,'Program stops',/)",
                  "Error studies (LERROR) are not available in this version");
  exit_prog();
}

}  // namespace

void ini_errors() { not_available(); }
void set_errors() { not_available(); }
void set_bunch_errors() {}
void out_error() {
  if (not_master()) return;
}
void close_error() {
  if (not_master()) return;
}
}  // namespace vorix
