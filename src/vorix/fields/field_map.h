// 3D field maps of the cavities: RF maps from component files and
// equidistant maps.
#pragma once

#include <string>

namespace vorix {

// Grid sizes of the 3D RF field map of cavity j (file name `name`); size = 3.
void get_maf_size(const std::string& name, int& nx, int& ny, int& nz, int& size, int j);

// Grid sizes of the equidistant 3D field map of cavity j; size = 3.
void get_eqd_size(const std::string& name, int& nx, int& ny, int& nz, int& size, int j);

// Set-up of the 3D RF map of cavity ic.
void setup_threedim(int ic);
// Field of the 3D RF map of cavity ic at the point (x, y, z) of the cavity
// frame, turned back into the beam-line frame (rotate_back) when the cavity
// is rotated; ic = 0 when the point lies outside the map's transverse extent.
void three_dim(double x, double y, double z, double& ex, double& ey, double& ez, double& bx,
               double& by, double& bz, double t, int& ic);

// Set-up of the equidistant 3D map of cavity i.
void setup_ethreedim(int i);
// Field of the equidistant 3D map of cavity ic, like three_dim.
void ethree_dim(double x, double y, double z, double& ex, double& ey, double& ez, double& bx,
                double& by, double& bz, double t, int& ic);

}  // namespace vorix
