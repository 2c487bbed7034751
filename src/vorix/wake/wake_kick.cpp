// For now the wake is only found: no kick is applied.
#include "vorix/wake/wake_kick.h"

#include "vorix/core/wakefield.h"
#include "vorix/core/zdump.h"

namespace vorix {

void wake_kick(int& i) {
  i = 0;
  for (int j = 1; j <= wakefield.n_wake; ++j) {
    if (wakefield.wk_z(j) == zdump.z_check) {
      i = j;
      return;
    }
  }
}

}  // namespace vorix
