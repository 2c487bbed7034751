// Dipole fields of &DIPOLE.
#pragma once

namespace vorix {

// Sets up dipole j of &DIPOLE.
void readd(int& j);

}  // namespace vorix
