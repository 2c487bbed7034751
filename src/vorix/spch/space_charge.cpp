// The grid field is not computed yet, so getsp_ch reports no field (or the
// test hook's); q_scale is complete.
#include "vorix/spch/space_charge.h"

#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/grid.h"
#include "vorix/core/spch.h"

namespace vorix {

void getsp_ch(double zrel, double rrel, double& er, double& efi, double& ez, double& br,
              double& bfi, double& bz) {
  auto& u = spch_test_field;
  if (u.on) {
    u.zrel = zrel;
    u.rrel = rrel;
    er = u.er, efi = u.efi, ez = u.ez, br = u.br, bfi = u.bfi, bz = u.bz;
    return;
  }
  er = efi = ez = br = bfi = bz = 0;
}

void q_scale() {
  const double q_old = emitt.qsum(0);
  emitt.qsum(0) += emitt.dq_pending;
  if (grid.l_qscale && contrl.l_spch_on && q_old != 0.0) {
    const double f = emitt.qsum(0) / q_old;
    spch.er_scale *= f;
    spch.ez_scale *= f;
    spch.cez *= f;
  }
  contrl.l_q_change = false;
}

}  // namespace vorix
