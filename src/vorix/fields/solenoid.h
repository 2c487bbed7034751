// Solenoid fields of &SOLENOID.
#pragma once

namespace vorix {

// Reads the field profile of solenoid j of &SOLENOID.
void readb(int& j);

}  // namespace vorix
