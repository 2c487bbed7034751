// Secondary emission at aperture walls.
#pragma once

namespace vorix {

// Switches secondary emission on for aperture i and converts its parameters.
void ini_secondary(int i);

// Creates the secondary electrons of the particle being pushed, whose work
// vector already holds the hit point; (nx, ny, nz) is the unit wall normal
// pointing into the open region, laboratory frame; i the aperture.
void secondary(double nx, double ny, double nz, int i);

}  // namespace vorix
