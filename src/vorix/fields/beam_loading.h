// Time dependence of the cavity amplitudes: filling and decay of the field,
// and the energy the beam takes from it.
#pragma once

namespace vorix {

// Advances the filling and decaying cavity amplitudes (cavity.amp_factor)
// by one time step h [ns].
void scale_cavity_field(double h);

// Lowers the amplitude of the cavity that contains z [m] by the energy de
// [nC MeV] that a particle took from it.
void beam_load(double de, double z);

}  // namespace vorix
