// 3D field maps of the cavities: RF maps from component files and
// equidistant maps.
#pragma once

#include <string>

namespace vorix {

// Grid sizes of the 3D RF field map of cavity j (file name `name`); size = 3.
void get_maf_size(const std::string& name, int& nx, int& ny, int& nz, int& size, int j);

// Grid sizes of the equidistant 3D field map of cavity j; size = 3.
void get_eqd_size(const std::string& name, int& nx, int& ny, int& nz, int& size, int j);

}  // namespace vorix
