// The "lattice" layer: the beam line as a chain of elements, each given by
// the positions of its field boundaries and its properties.
//
//   lattice {
//     dipole { position { delta_s = 1 }  properties { r = 2 }  position { delta_s = 0.5 } }
//     quadrupole { position { ... } properties { strength = 3 } position { ... } }
//     thin_quadrupole { position { ... } properties { effective_length = 0.1, quadrupole_k = 2 } }
//     discrete_free { position { ... } properties { type = 5, integer = 2, real = 1 }
//                     integer_array { 1 2 } real_array { 0.5 } }
//   }
#pragma once

#include <array>
#include <string>

namespace kalindor {

// Reader of the layer "lattice": replaces the whole lattice.
void lattice(int& error);

// Reader of one dipole (code 1), quadrupole (2) or multipole (0) block.
void dipole_multipole(int& error, int code);

// Readers of the two thin element blocks ("thin_quadrupole", "discrete_free").
void thin_quadrupole(int& error);
void dicrete_free(int& error);

// Reads a "position" body: rho (m), psi (rad), delta_s (m), delta_psi (rad),
// undefined when not given; the marker ("undefined" when not given); duty
// keeps the caller's preset when not given.
void posass(std::array<double, 4>& values, std::string& marker, bool& duty, int& error);

// Read "properties" bodies.  For a multipole code becomes poles / 2.
void dipole_multipole_properties(double& r, double& strength, double& alpha, double& h_offset,
                                 double& v_offset, int& code, int& error);
void thin_quadrupole_properties(double& length, double& k, int& error);
void dicrete_free_properties(int& type, int& nint, int& nreal, int& error);

// Writes the listing "latout.dat" under the output directory; error = 1
// (after a message naming the file) when it cannot be opened.
void latout(int& error);

}  // namespace kalindor
