// Block `act_par`: the mesh element being evaluated and the point sought in
// it.  Every element test and field evaluation of a finite-element cavity
// overwrites it (scratch, so the evaluation is not re-entrant).
#pragma once

#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

struct ActPar {
  fortio::FixedArray<double, 1, 3> act_r;        // r of corners 1..3 [m]
  fortio::FixedArray<double, 1, 3> act_z;        // z of corners 1..3 [m]
  fortio::FixedArray<double, 1, 2, 1, 2> act_a;  // columns (r2 - r1, z2 - z1), (r3 - r1, z3 - z1)
  fortio::FixedArray<double, 1, 4> act_cb;       // cb1..cb4 of a curved element's side
  double act_rp = 0;                             // r of the point sought [m]
  double act_zp = 0;                             // z of the point sought [m]
  double xsi = 0;                                // local coordinates of the point
  double eta = 0;
};
VORIX_BLOCK(ActPar, act_par)

}  // namespace vorix
