// Quadrupole fields of &QUADRUPOLE.
#pragma once

namespace vorix {

// Sets up quadrupole j of &QUADRUPOLE.
void readq(int& j);

}  // namespace vorix
