// Stand-ins until the element groups are built: a deck that switches them on
// ("LMODULE") stops in the element set-up with a message naming them.
#include "vorix/study/modules.h"

#include <cstdio>

#include "fortio/format.h"
#include "vorix/parallel/parallel.h"
#include "vorix/core/stop.h"

namespace vorix {
namespace {

[[noreturn]] void not_available() {
  if (is_master())
    fortio::write(stdout, "(/,10X,A,/,10X,'Program stops',/)",
                  "Element groups (LMODULE) are not available in this version");
  exit_prog();
}

}  // namespace

void ini_mod() { not_available(); }
void set_mod_ante() { not_available(); }
void set_mod_post() { not_available(); }
}  // namespace vorix
