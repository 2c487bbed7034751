// The "particles" layer: the bunch as rows of numbers, in the input or in an
// include file, in one of three formats, with the reference point and frame
// and the choice of the reference momentum.
//
//   particles {
//     format = fmt1                  ! fmt1, fmt2 or vorix
//     reference_momentum = average   ! reference_particle, average or eV/c
//     reference_point_x = 0  reference_point_y = 0  reference_point_phi = 0
//     array =
//       ct  0 0 0 0 0 0              ! fmt1/fmt2: reference line, first value c*t (m)
//       X Y V pX pY pV q             ! one row per particle (m, eV/c, C)
//   }
#pragma once

#include <string>

namespace kalindor {

// Empty bunch, reference point and angle zero.
void ptcini(int& error);

// Reader of the layer "particles": defines the bunch anew.
void particles(int& error);

// Readers of the rows after "array =" in the vorix and the fmt1/fmt2
// formats, up to the "}" that closes the layer; word then holds that "}".
void ptcvrx(std::string& word, int& error);
void ptcfmt(std::string& word, int& error);

}  // namespace kalindor
