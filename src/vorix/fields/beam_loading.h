// Time dependence of the cavity amplitudes: filling and decay of the field,
// and the energy the beam takes from it.  Every field evaluation multiplies
// by the cavity's time_factor, which these routines set and change.
#pragma once

#include "vorix/core/c_overlap.h"
#include "vorix/core/cavity.h"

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

// The cavities that a particle at z [m] loads, in the order beam_load
// takes them: f(i) for each.
template <class F>
void for_each_loaded_cavity(double z, F&& f);
// Lowers the amplitude of cavity i by the energy de [mJ, nC MeV].
void load_cavity(int i, double de);

template <class F>
void for_each_loaded_cavity(double z, F&& f) {
  const Cavity& c = cavity;
  for (int i = 1; i <= c.n_cav; ++i) {
    // The cavity's extent in the frame in which getem finds it: an element
    // group's shift moves the cavity, not the particle.
    const double zc = z - c.z_shift(i);
    if (zc < c.field_table(1, 1, i) || zc > c.field_table(c.n_points(i), 1, i)) continue;
    f(i);
    if (!c_overlap.c_overlap(i)) return;
  }
}

}  // namespace vorix
