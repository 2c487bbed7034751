// Block `quad`: the quadrupole table, 500 entries.
#pragma once

#include <string>

#include "fortio/array.h"
#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

struct Quad {
  // z boundaries b1..b8 of each element's field regions [m]: the fringe
  // regions lie around every magnet edge, [b1, b8] is the element's range.
  fortio::FixedArray<double, 1, 8, 1, 500> q_bounds;
  fortio::FixedArray<double, 1, 6, 1, 500> q_mult_a;  // "Q_MULT_A" skew multipoles n = 1..6
  fortio::FixedArray<double, 1, 6, 1, 500> q_mult_b;  // "Q_MULT_B" normal multipoles n = 1..6
  fortio::FixedArray<double, 1, 500> q_length;  // "Q_LENGTH" magnetic length [m]
  fortio::FixedArray<double, 1, 500> q_bore;    // "Q_BORE" bore radius [m]
  fortio::FixedArray<double, 1, 500> q_dist;    // "Q_DIST" gap of a doublet or triplet [m]
  fortio::FixedArray<double, 1, 500> q_grad;    // "Q_GRAD" gradient [T/m]
  fortio::FixedArray<double, 1, 500> q_geff;    // gradient of the field routine: -c G F [V/m^2]
  fortio::FixedArray<double, 1, 500> q_k;       // "Q_K" focusing strength [1/m^2]
  fortio::FixedArray<double, 1, 500> q_keff;    // "Q_K" times the short-element factor F
  fortio::FixedArray<double, 1, 500> q_pos;     // "Q_POS" centre of the element [m]
  fortio::FixedArray<double, 1, 500> q_xoff;    // "Q_XOFF" horizontal offset [m]
  fortio::FixedArray<double, 1, 500> q_yoff;    // "Q_YOFF" vertical offset [m]
  fortio::FixedArray<double, 1, 500> q_xrot;    // "Q_XROT" tilt mixing x and z [rad]
  fortio::FixedArray<double, 1, 500> q_yrot;    // "Q_YROT" tilt mixing y and z [rad]
  fortio::FixedArray<double, 1, 500> q_zrot;    // "Q_ZROT" roll about the axis [rad]
  fortio::FixedArray<double, 1, 500> q_cosx;    // cos("Q_XROT")
  fortio::FixedArray<double, 1, 500> q_msinx;   // -sin("Q_XROT")
  fortio::FixedArray<double, 1, 500> q_cosy;    // cos("Q_YROT")
  fortio::FixedArray<double, 1, 500> q_msiny;   // -sin("Q_YROT")
  fortio::FixedArray<double, 1, 500> q_cosz;    // cos("Q_ZROT")
  fortio::FixedArray<double, 1, 500> q_msinz;   // -sin("Q_ZROT")
  fortio::FixedArray<bool, 1, 500> q_rot;       // some tilt angle is non-zero
  fortio::FixedArray<bool, 1, 500> q_mult;      // some multipole component is non-zero
  fortio::FixedArray<int, 1, 500> q_smooth;     // "Q_SMOOTH" smoothing passes of a profile file
  fortio::FixedArray<bool, 1, 500> q_noscale;   // "Q_NOSCALE" gradient from the profile's peak
  // Model: 0 plain, 1 skew, 2 doublet, 3 triplet, 4 gradient profile file.
  fortio::FixedArray<int, 1, 500> q_typ;
  fortio::FixedArray<int, 1, 500> q_npts;       // points of a gradient profile (model 4)
  int n_quad = 0;                               // quadrupoles in the table
  int n_qfile = 0;                              // quadrupoles whose "Q_TYPE" names a profile file
  int n_qslice = 0;                             // highest number of such a quadrupole
  fortio::FixedArray<std::string, 1, 500> q_type{std::string(150, ' ')};  // "Q_TYPE"
  // Gradient profiles q_gfield(1:n_alloc, 1:3, 1:n_qslice), alloc code 6:
  // slice k is quadrupole k; columns z [m], -c G(z), -c dG/dz.
  fortio::Array<double, 3> q_gfield;
};
VORIX_BLOCK(Quad, quad)

}  // namespace vorix
