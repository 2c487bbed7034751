// The cylindrical space-charge field at a particle and the rescaling of the
// stored field when the bunch charge changes.
#pragma once

#include "vorix/core/state.h"

namespace vorix {

// Test hook: while `on` is set, getsp_ch returns these values (E [V/m], c*B
// [V/m] in the cylindrical components) at every point, in place of the grid
// field, and keeps the position it was asked for.  Only tests switch it on.
struct SpchTestField {
  bool on = false;
  double er = 0, efi = 0, ez = 0, br = 0, bfi = 0, bz = 0;
  double zrel = 0, rrel = 0;  // the position of the latest call
};
VORIX_BLOCK(SpchTestField, spch_test_field)

// Cylindrical space-charge field at zrel [m] along and rrel [m] off the grid
// centre: er, efi, ez [V/m] and br, bfi, bz as c*B [V/m].  All six are 0
// while no grid field is available.
void getsp_ch(double zrel, double rrel, double& er, double& efi, double& ez, double& br,
              double& bfi, double& bz);

// Adds emitt.dq_pending to the active charge emitt.qsum(0); with "L_QSCALE"
// and space charge on, and an old charge that is not 0, scales the stored
// field (spch.er_scale, spch.ez_scale, spch.cez) by new over old charge, so
// that the field follows the charge without a new computation.  Clears
// contrl.l_q_change; dq_pending itself is left as it is.
void q_scale();

}  // namespace vorix
