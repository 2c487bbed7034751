// The program's constants: pi and the speed of light as the program takes
// them, the constants a model takes with digits of its own (named after it),
// the rest energies of the particle species and the factors derived from
// them.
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
inline constexpr double two_pi = 6.28318530718;   // 2 pi, the same digits
inline constexpr double half_pi = 1.570796326795;  // pi / 2, the same digits
inline constexpr double c_light = 299792458.0;     // speed of light [m/s]
inline constexpr double c_light_ns = 0.299792458;  // speed of light [m/ns]

// The speed of light of the transverse wake models (dipole and Taylor
// wakes) [m/s] and its half.
inline constexpr double c_wake_t = 299792426.2;
inline constexpr double c_wake_t_half = 149896213.1;

// 2 pi of the FFT's twiddle factors.
inline constexpr double two_pi_fft = 6.28318530717959;

// pi in single precision, as the Poisson deviate of the random numbers takes
// it.
inline constexpr double pi_single = 3.1415927410125732;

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
