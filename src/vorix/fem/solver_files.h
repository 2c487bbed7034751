// Names of the finite-element solver's files: a FEM cavity whose
// "FILE_EFIELD" is FEM.<suffix> takes its field from FEMOUT.<suffix> and
// COEFDAT.<suffix>.
#pragma once

#include <string>

namespace vorix {

// The suffix of a FEM cavity's "FILE_EFIELD": the text after its first "."
// up to its first blank, whole; empty without a ".".
std::string fem_suffix(const std::string& file_efield);

// The cavity whose finite-element data set is jf (0 when none is).
int fem_cavity_number(int jf);

// "FEMOUT." and the suffix of the cavity whose finite-element data set is jf
// (the name that messages about the data set give).
std::string fem_solver_file(int jf);

}  // namespace vorix
