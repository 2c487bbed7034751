// The "lattice" layer.
#pragma once

namespace kalindor {

// Reader of the layer "lattice".
void lattice(int& error);

}  // namespace kalindor
