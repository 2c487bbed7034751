// The transition from the ring grid to a 3D solver at "Z_TRANS": while the
// bunch straddles it, each solver's field is added to the other's tables.
#pragma once

namespace vorix {

// In the ring-grid computation of the mixed state, before the splines: adds
// the FFT field of the particles in front of "Z_TRANS" to the ring-grid
// nodes and the ring field of the tail to the FFT nodes in front of it.
void add_fields_a();

// The 3D field-table plane at or just behind the transition plane zt, for
// planes from zgmi at spacing 1/grid3hzi (all relative to the bunch centre):
// the quotient truncated toward zero, plus 1, a quotient within 1e-9 of a
// whole number taken as that number (zt on a plane).  The planes above it
// receive the ring field of the tail.
int transition_plane(double zt, double zgmi, double grid3hzi);

}  // namespace vorix
