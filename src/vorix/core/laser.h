// Block `laser`: the laser table.
#pragma once

#include "vorix/core/state.h"

namespace vorix {

struct Laser {
  int n_lmap = 0;  // lasers given by a field map
};
VORIX_BLOCK(Laser, laser)

}  // namespace vorix
