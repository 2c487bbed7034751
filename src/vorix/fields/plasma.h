// Plasma cavities and their a0 maps.
#pragma once

#include <string>

namespace vorix {

// The three grid sizes of the plasma a0 map file `name`.
void get_plas_size(const std::string& name, int& nx, int& ny, int& nz);

}  // namespace vorix
