// The field stages of the ring-grid computation (setup_field): the switch to
// a three-dimensional solver at "Z_TRANS", the field of one binning pass on
// the grid nodes and the final stage after all passes (merge compaction, the
// longitudinal node table, the transition field, the splines along z and the
// curved-cathode correction).
#pragma once

namespace vorix {

// Transition check, after the bunch extent is known: with a pending
// transition whose head has passed "Z_TRANS" the grid is cut at "Z_TRANS",
// and the switch to the 3D solver may complete.  Returns true when it did:
// setup_field then ends without a cylindrical field.
bool transition_check();

// Field of binning pass `pass` (1 clears the node fields, later passes add to
// them): gam and bgz are gamma and beta*gamma of the pass's particles, dz the
// laboratory cell length [m] and d the distance of the bunch tail from the
// cathode [m] (0 during emission).
void pass_field(int pass, double gam, double bgz, double dz, double d);

// Final stage, once after all passes, with the same dz and d.
void final_field(double dz, double d);

}  // namespace vorix
