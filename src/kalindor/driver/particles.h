// The "particles" layer.
#pragma once

namespace kalindor {

// Reader of the layer "particles".
void particles(int& error);

}  // namespace kalindor
