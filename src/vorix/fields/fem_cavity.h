// Cavities whose field comes from a finite-element eigenmode solver.
#pragma once

#include <string>

namespace vorix {

// Triangle, curved-boundary and metal-boundary counts of the solver files of
// the cavity entry `name`.
void get_fem_size(const std::string& name, int& ntri, int& ncur, int& nmet);

}  // namespace vorix
