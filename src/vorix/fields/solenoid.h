// Solenoid fields of &SOLENOID.
#pragma once

namespace vorix {

// Reads the field profile of solenoid j of &SOLENOID.
void readb(int& j);

// Solenoid field c*B [V/m] at (x, y, z) [m], summed over overlapping
// solenoids; j the solenoid number.  Outside every solenoid j = 0 and bx, by,
// bz are left as they are, so a caller that needs a zero presets it.
void getb(double x, double y, double z, double& bx, double& by, double& bz, int& j);

}  // namespace vorix
