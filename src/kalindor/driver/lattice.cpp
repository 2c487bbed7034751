#include "kalindor/driver/lattice.h"

#include "kalindor/driver/layer_standin.h"

namespace kalindor {

void lattice(int& error) { skip_layer("lattice", error); }

}  // namespace kalindor
