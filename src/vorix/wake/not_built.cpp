/*
 * Names the requested wake type on the screen and then ends the run through exit_prog.
 */
#include "vorix/wake/not_built.h"

#include <string>

#include "vorix/core/stop.h"
#include "vorix/parallel/screen.h"

namespace vorix {

void wake_type_not_available(std::string_view type) {
  say("(/,10X,A,/,10X,'Program stops',/)", std::string(type) + " wakes are not available in this version");
  exit_prog();
}

}  // namespace vorix
