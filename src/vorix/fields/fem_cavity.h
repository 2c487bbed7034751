// Cavities whose field comes from a finite-element eigenmode solver.
#pragma once

#include <string>

namespace vorix {

// Triangle, curved-boundary and metal-boundary counts of the solver files of
// the cavity entry `name`.
void get_fem_size(const std::string& name, int& ntri, int& ncur, int& nmet);

// The lowest z on the axis inside the mesh of field jf, in the field's own z.
void fem_cathode(int jf, double& zc);
// Set-up of the finite-element cavity ic.
void setup_fem(int ic);
// Field of the finite-element cavity ic at the point (x, y, z) of its frame;
// getem turns it back when the cavity is rotated.
void fem_field(double x, double y, double z, double& ex, double& ey, double& ez, double& bx,
               double& by, double& bz, double t, int ic);

}  // namespace vorix
