// Time dependence of the cavity amplitudes: filling and decay of the field,
// and the energy the beam takes from it.  Every field evaluation multiplies
// by the cavity's time_factor, which these routines set and change.
#pragma once

namespace vorix {

// Initial time_factor of the filling or decaying cavity ic, set up by reade.
void ini_cavity_field(int ic);

// Advances the filling and decaying cavity amplitudes (cavity.time_factor)
// by one time step h [ns].
void scale_cavity_field(double h);

// Lowers the amplitude of the cavity that contains z [m] by the energy de
// [mJ, nC MeV] that a particle took from it during the step; overlapping
// cavities that hold z each lose the full de.
void beam_load(double de, double z);

}  // namespace vorix
