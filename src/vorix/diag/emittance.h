// Beam moments and emittances, the per-step moments and the screen summary.
#pragma once

#include "vorix/core/emitt.h"

namespace vorix {

// Moments and emittances of the particles whose status row jsel (1 or 2) of
// the steering table selects, into block emitt; with lwrite the rows of
// ".Xemit.", ".Yemit." and ".Zemit." (at least six particles counted).  The
// particles are read at the local-emittance plane with "LOCAL_EMIT".  A row
// that cannot be written sets the quit flag.
void emittance_monitor(bool lwrite, int jsel);

// The trace-space, core and sub-ensemble emittances of the same particles,
// called by emittance_monitor with the solenoid field bz at the bunch centre
// (c*B, V/m).
void tr_sp_emit(int jsel, double bz, bool lwrite);
void core_emit(int jsel, double bz, bool lwrite);
void sub_en_emit(int jsel, double bz, bool lwrite);

// Screen summary of the bunch; with l also the emission times.
void output_emit(bool l);

// Turns the running sums of the time step (block summing) into the bunch
// centre, sizes, mean momenta and charge, element 0 of emitt, and with space
// charge a bound on the next time step; clears the sums.  No active particle
// left (and none waiting for emission) sets the quit flag.
void beam_monitor();

// One row of the density table.
void density_monitor();

}  // namespace vorix
