// For now the deck is not read: read_parameters puts the defaults in place
// and sets the species constants and the run values the driver reads after a
// deck read (no repeated passes, no warnings yet).
#include "vorix/deck/deck_reader.h"

#include "vorix/core/contrl.h"
#include "vorix/core/input.h"
#include "vorix/deck/defaults.h"
#include "vorix/run/species.h"

namespace vorix {
void read_parameters() {
  set_defaults();
  contrl.l_loop = false;
  input.n_warn = 0;
  set_constants();
}
}  // namespace vorix
