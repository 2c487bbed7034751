// Not built yet: a deck with "L_CURVED_CATHODE" stops here with a clear message.
#include "vorix/spch/curved_cathode.h"

#include "fortio/format.h"
#include "vorix/parallel/parallel.h"
#include "vorix/core/stop.h"

namespace vorix {

void ini_curvcath() {
  if (is_master())
    fortio::write(stdout, "(/,10X,A,/,10X,'Program stops',/)",
                  "The curved cathode (L_CURVED_CATHODE) is not available in this version");
  exit_prog();
}

// The set-up above stops every deck with a curved cathode, so no grid field
// reaches this correction yet.
void correct_cathode() {}

}  // namespace vorix
