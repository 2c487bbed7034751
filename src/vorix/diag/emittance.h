// Beam moments and emittances, the per-step moments and the screen summary.
#pragma once

#include "vorix/core/emitt.h"

namespace vorix {

// Moments and emittances of the particles that column j (1 or 2) of the
// steering table selects; with lrow the rows of the emittance tables.
void emittance_monitor(bool lrow, int j);
// Screen summary of the bunch; with l also the emission times.
void output_emit(bool l);
// Turns the sums of the time step into the bunch moments.
void beam_monitor();
// One row of the density table.
void density_monitor();

}  // namespace vorix
