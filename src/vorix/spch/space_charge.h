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

// Cylindrical space-charge field at z [m] along and r [m] off the grid
// centre: er, ez [V/m] and bfi as c*B_phi [V/m], interpolated from the ring
// grid (cubic pieces along z, cubic Hermite across the rings, linear or
// hyperbolic extrapolation beyond the last nodes) and multiplied by the
// current scale factors; efi, br and bz are 0.  Without "LINERT" bfi is
// beta_mean er.  The search for the particle's node and interval starts from
// rows 4 and 5 of vector.iyvec and writes them back; an active particle
// (status above 1) beyond the last radial node or in a guard interval along
// z sets l_new_field.  All outputs are 0 while no field exists (l_few_part).
void getsp_ch(double z, double r, double& er, double& efi, double& ez, double& br,
              double& bfi, double& bz);

// The fields of a block of up to ring_block points at once, point j at
// (z[j], r[j]) with its search start and status as getsp_ch reads them from
// the work vectors (hint_n: row 4, hint_jz: row 5, status: row 3; the hints
// are written back): each component of out at j holds what getsp_ch gives
// at the point, bit for bit.  The lanes run on the instruction set of block
// push_lanes.
inline constexpr int ring_block = 16;
struct RingBlockField {
  alignas(64) double er[ring_block], efi[ring_block], ez[ring_block];
  alignas(64) double br[ring_block], bfi[ring_block], bz[ring_block];
};
void getsp_ch_block(int n, const double* z, const double* r, int* hint_n, int* hint_jz, const int* status,
                    RingBlockField& out);

// Adds emitt.dq_pending to the active charge emitt.qsum(0); with "L_QSCALE"
// and space charge on, and an old charge that is not 0, scales the stored
// field (spch.er_scale, spch.ez_scale, spch.cez) by new over old charge, so
// that the field follows the charge without a new computation.  Clears
// contrl.l_q_change; dq_pending itself is left as it is.
void q_scale();

}  // namespace vorix
