// Data module `spch3d`: the 3D space-charge grid (alloc codes 12 to 15, 24).
#pragma once

#include <array>
#include <complex>
#include <vector>

#include "fortio/array.h"
#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

// The twiddle factors of a radix-2 line transform of nn points in direction
// isign, pass by pass in the order the recurrence makes them, and the index
// pairs its bit reversal swaps.
struct FftLineTable {
  int nn = 0, isign = 0;
  std::vector<double> w;   // (wr, wi) of every butterfly group
  std::vector<int> swaps;  // (i, j) of every swap, 1-based real indices
  std::vector<int> rev;    // the swaps as a gather: point k comes from point rev[k] (0-based)
};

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
  // Node spacings [m]: of the rest-frame grid while a field is computed, then
  // those the same rule gives for the bunch extent in the laboratory frame.
  double grid3hx = 0, grid3hy = 0, grid3hz = 0;
  // Inverse node spacings of the rest-frame grid [1/m]; the reuse rule
  // rescales them with the bunch size between field computations.
  double grid3hxi = 0;
  double grid3hyi = 0;
  double grid3hzi = 0;
  // Grid limits along the principal axes; after a computation (xgmi, ygmi,
  // zgmi) is node (1,1,1) in the boost axes, relative to the bunch centre [m].
  double xgmi = 0, ygmi = 0, zgmi = 0;
  double xgma = 0, ygma = 0, zgma = 0;
  // Spatial part of the boost into the rest frame of the mean momentum.
  fortio::FixedArray<double, 1, 3, 1, 3> b_mat;
  // Rest-frame field to laboratory E (rows 1-3) and c*B (rows 4-6).
  fortio::FixedArray<double, 1, 6, 1, 3> field_mat;
  // Rest-frame position relative to node (1,1,1) to grid coordinates.
  fortio::FixedArray<double, 1, 3, 1, 3> g_mat;
  // Factors of the reuse rule on the interpolated rest-frame field; 1 after
  // every computation, made at the time scale3_time [ns].
  double ex_scale = 1, ey_scale = 1, ez3_scale = 1;
  double scale3_time = 0;
  // Codes 12 and 15: the grid fields (1:NXF+1, 1:NYF+1, 1:NZF+1).
  fortio::Array<double, 3> sc3exg, sc3eyg, sc3ezg;
  // Code 13: FFT convolution.
  fortio::Array<double, 1> rtmp;                              // (1:2 max(nx2, ny2, nz2))
  fortio::Array<double, 1> fft_lanes;                         // (1:16 max(nx2, ny2, nz2)): eight lines side by side
  fortio::Array<std::complex<double>, 3> grnxtr, rhoxtr;      // (1:nz2, 1:ny2, 1:nx2)
  fortio::Array<std::complex<double>, 3> rho;                 // (1:nx2, 1:ny2, 1:nz2)
  fortio::Array<std::complex<double>, 3>* grn = nullptr;      // shares the storage of rho
  // The primitive of 1/r at the corners of the half-step lattice of the grid
  // (1:NXF+2, 1:NYF+2, 1:NZF+2), kept from one field computation to the next.
  fortio::Array<double, 3> green_corners;
  // Line transforms of the three grid sizes in both directions, made at the
  // first transform of each size.
  std::array<FftLineTable, 6> fft_tables;
  // Code 24: particle coordinates for the grid (1:3, 0:N-1).
  fortio::Array<double, 2> r_part;
};
VORIX_BLOCK(Spch3d, spch3d)

}  // namespace vorix
