// Block `sol`: the solenoid table.
#pragma once

#include "fortio/array.h"
#include "vorix/core/state.h"

namespace vorix {

struct Sol {
  int n_sol = 0;                     // solenoids with a field file
  fortio::Array<double, 3> sol_tab;  // profile rows (1:n_alloc, 1:5, 1:n_sol), alloc code 7
};
VORIX_BLOCK(Sol, sol)

}  // namespace vorix
