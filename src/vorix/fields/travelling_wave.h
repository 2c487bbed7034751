// Travelling-wave and tapered structures of the cavity table.
#pragma once

namespace vorix {

// Set-up of the travelling-wave structure i.
void setup_tws(int i);
// Field of the travelling-wave structure i at the point (x, y, z) of its own
// frame; getem turns it back when the structure is rotated.
void traveling_wave(double x, double y, double z, double& ex, double& ey, double& ez, double& bx,
                    double& by, double& bz, double t, int i);

// Set-up of the tapered structure i.
void setup_taper(int i);
// Field of the tapered structure i in its own frame; getem turns it back.
void tapered_structure(double x, double y, double z, double& ex, double& ey, double& ez, double& bx,
                       double& by, double& bz, double t, int i);

}  // namespace vorix
