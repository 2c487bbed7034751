#include "kalindor/driver/particles.h"

#include "kalindor/driver/layer_standin.h"

namespace kalindor {

void particles(int& error) { skip_layer("particles", error); }

}  // namespace kalindor
