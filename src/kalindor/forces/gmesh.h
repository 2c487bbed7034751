// Green's-function meshes.
#pragma once

#include "kalindor/driver/state.h"

namespace kalindor {

// The stored Green's functions: whether they hold and for which c*t.  The
// meshes themselves come with the mesh force methods.
struct Grncom {
  bool valid = false;  // the stored meshes are valid for c*t `time`
  double time = 0;     // c*t of the stored meshes (m)
};
KALINDOR_BLOCK(Grncom, grncom)

// The stored Green's functions become invalid.
void grnini();

}  // namespace kalindor
