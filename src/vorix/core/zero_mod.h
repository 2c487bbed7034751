// Module `zero_mod`: the values of the element-group members as the pass
// gives them (element errors included), before any group moves them.  Both
// stages of the groups start from these, so that applying the groups again
// (a scan step) leaves the elements where one application leaves them.
#pragma once

#include "fortio/array.h"
#include "vorix/core/state.h"

namespace vorix {

struct ZeroMod {
  // Apertures and cavities, 1 to 500.
  fortio::Array<double, 1> a_xrot0, a_yrot0, a_zrot0, a_xoff0, a_yoff0, a_pos0;
  fortio::Array<double, 1> c_xrot0, c_yrot0, c_zrot0, c_xoff0, c_yoff0, c_pos0;
  // Quadrupoles, 1 to 500.
  fortio::Array<double, 1> q_xrot0, q_yrot0, q_zrot0, q_xoff0, q_yoff0, q_pos0, q_grad0, q_k0;
  // Solenoids, 1 to 70.
  fortio::Array<double, 1> s_xrot0, s_yrot0, s_xoff0, s_yoff0, s_pos0, maxb0;
  bool allocated = false;  // ini_mod has filled the arrays
};
VORIX_BLOCK(ZeroMod, zero_mod)

}  // namespace vorix
