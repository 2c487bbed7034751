// Laser fields of &LASER.
#pragma once

namespace vorix {

// Sets up laser j of &LASER.
void readl(int& j);

}  // namespace vorix
