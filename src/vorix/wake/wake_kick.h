// Wake kicks applied to the bunch at the wake checkpoints.
#pragma once

namespace vorix {

// Finds the wake whose position "WK_Z" is the checkpoint being approached
// (zdump.z_check), returns its number in i (0 when there is none) and applies
// its kick to the bunch.
void wake_kick(int& i);

}  // namespace vorix
