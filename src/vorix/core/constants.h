// The program's constants: pi as the program takes it, the rest energies of
// the particle species and the factors derived from them.
//
// Species codes (row 2 of the particle store's integer table): 1 electron,
// 2 positron, 3 proton, 4 hydrogen ion (negative), 5 to 14 the ion types 1 to
// 10 whose rest energies the deck gives in "ION_MASS".  A rest energy m is in
// eV and carries the sign of the species' charge.
#pragma once

#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

inline constexpr double pi = 3.14159265359;

inline constexpr int n_species = 14;

// The species table, table(s, k) for species s = 1..14 (running fastest) and
// quantity k = 1..5:
//   1  abs(m)              [eV]
//   2  0.001 abs(m)        [keV]
//   3  1e-6 abs(m)         [MeV]
//   4  0.5 / m (signed)    [1/eV]         Larmor angle, canonical momenta
//   5  0.299792458 / m     [(m/ns)/eV]    force factor of the equations of motion
// All zero at program start; an ion type without a mass stays zero.
struct Konstanten {
  fortio::FixedArray<double, 1, n_species, 1, 5> table;
};
VORIX_BLOCK(Konstanten, konstanten)

// Fills the species table from the built-in rest energies and the deck's
// "ION_MASS"; an ion type whose mass is 0 keeps the values it had.
void set_constants();

}  // namespace vorix
