// Green's-function meshes.
#pragma once

namespace kalindor {

// The stored Green's functions become invalid.
void grnini();

}  // namespace kalindor
