// Plasma cavities with their a0 maps, and plasma lenses.
#pragma once

#include <string>

namespace vorix {

// The three grid sizes of the plasma a0 map file `name`.
void get_plas_size(const std::string& name, int& nx, int& ny, int& nz);

// Set-up of the plasma cavity i.
void setup_plasma(int i);
// Plasma wake field of cavity ic at the point (x, y, z) of its frame; k is
// the Runge-Kutta stage.  ic = 0 where no field applies.
void plasma_field(double x, double y, double z, double& ex, double& ey, double& ez, double& bx,
                  double& by, double& bz, double t, int& ic, int k);

// Set-up of the plasma lens i.
void setup_plasma_lens(int i);
// Field of the plasma lens i at the point (x, y, z) of its frame, returned
// as computed (getem does not turn it back).
void plasma_lens_field(double x, double y, double z, double& ex, double& ey, double& ez, double& bx,
                       double& by, double& bz, double t, int i);

}  // namespace vorix
