// Data module `spch3d`: the 3D space-charge grid (alloc codes 12 to 15, 24).
#pragma once

#include <complex>

#include "fortio/array.h"
#include "vorix/core/state.h"

namespace vorix {

struct Spch3d {
  int nx0 = 0;       // "NX0" empty cells added on each side of the bunch in x
  int ny0 = 0;       // "NY0"
  int nz0 = 0;       // "NZ0"
  int nxf = 0;       // "NXF" grid nodes in x
  int nyf = 0;       // "NYF"
  int nzf = 0;       // "NZF"
  int smooth_x = 0;  // "SMOOTH_X" smoothing passes of the potential along x
  int smooth_y = 0;  // "SMOOTH_Y"
  int smooth_z = 0;  // "SMOOTH_Z"
  int nx2 = 0;  // 2 "NXF": the doubled FFT grid
  int ny2 = 0;  // 2 "NYF"
  int nz2 = 0;  // 2 "NZF"
  double grid3hxi = 0;  // inverse grid steps of the 3D grid [1/m], set by the 3D field set-up
  double grid3hyi = 0;
  double grid3hzi = 0;
  // Codes 12 and 15: the grid fields (1:NXF+1, 1:NYF+1, 1:NZF+1).
  fortio::Array<double, 3> sc3exg, sc3eyg, sc3ezg;
  // Code 13: FFT convolution.
  fortio::Array<double, 1> rtmp;                              // (1:2 max(nx2, ny2, nz2))
  fortio::Array<std::complex<double>, 3> grnxtr, rhoxtr;      // (1:nz2, 1:ny2, 1:nx2)
  fortio::Array<std::complex<double>, 3> rho;                 // (1:nx2, 1:ny2, 1:nz2)
  fortio::Array<std::complex<double>, 3>* grn = nullptr;      // shares the storage of rho
  // Code 24: particle coordinates for the grid (1:3, 0:N-1).
  fortio::Array<double, 2> r_part;
};
VORIX_BLOCK(Spch3d, spch3d)

}  // namespace vorix
