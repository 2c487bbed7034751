#include "kalindor/forces/gmesh.h"

namespace kalindor {

void grnini() {
  grncom.valid = false;
  grncom.time = 0;
}

}  // namespace kalindor
