#include "kalindor/forces/gmesh.h"

namespace kalindor {

// Stand-in until the meshes land: nothing is stored.
void grnini() {}

}  // namespace kalindor
