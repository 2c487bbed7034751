// The transition from the ring grid to a 3D solver at "Z_TRANS": while the
// bunch straddles it, each solver's field is added to the other's tables.
#pragma once

namespace vorix {

// In the ring-grid computation of the mixed state, before the splines: adds
// the field of the particles in front of "Z_TRANS" to the ring-grid nodes.
void add_fields_a();

}  // namespace vorix
