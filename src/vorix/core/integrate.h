// Block `integrate`: the observation point that int_ring_com hands to the
// integrands green1 and green2 of its cubature.
#pragma once

#include "vorix/core/state.h"

namespace vorix {

struct Integrate {
  double z_pt = 0;  // z of the observation point [m]
  double r_pt = 0;  // r of the observation point [m]
};
VORIX_BLOCK(Integrate, integrate)

}  // namespace vorix
