// Block `dipole`: the dipole table, 500 entries, and the start values of
// &DIPOLE that no operation reads.
#pragma once

#include <complex>
#include <string>

#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

struct Dipole {
  fortio::FixedArray<double, 1, 4, 1, 500> d_x;  // "D_X" corner X of P1..P4 [m]
  fortio::FixedArray<double, 1, 4, 1, 500> d_z;  // "D_Z" corner Z of P1..P4 [m]
  fortio::FixedArray<std::complex<double>, 1, 500> d1;  // "D1" corner point (X, Z) [m]
  fortio::FixedArray<std::complex<double>, 1, 500> d2;  // "D2"
  fortio::FixedArray<std::complex<double>, 1, 500> d3;  // "D3"
  fortio::FixedArray<std::complex<double>, 1, 500> d4;  // "D4"
  fortio::FixedArray<double, 1, 2, 1, 500> d_gap;  // "D_GAP" gap heights of edges 1 and 2 [m]
  fortio::FixedArray<double, 1, 500> d_strength;   // "D_STRENGTH" field [T]
  fortio::FixedArray<double, 1, 500> d_radius;     // "D_RADIUS" bending radius [m]
  fortio::FixedArray<double, 1, 500> d_xoff;       // "D_XOFF"
  fortio::FixedArray<double, 1, 500> d_yoff;       // "D_YOFF"
  fortio::FixedArray<double, 1, 500> d_zoff;       // "D_ZOFF"
  fortio::FixedArray<double, 1, 500> d_xrot;       // "D_XROT"
  fortio::FixedArray<double, 1, 500> d_yrot;       // "D_YROT"
  fortio::FixedArray<double, 1, 500> d_zrot;       // "D_ZROT"
  double xini = 0;   // "XINI"
  double yini = 0;   // "YINI"
  double zini = 0;   // "ZINI"
  double xpini = 0;  // "XPINI"
  double ypini = 0;  // "YPINI"
  double pzini = 0;  // "PZINI"
  // Derived by readd.  X is x for a horizontal dipole, y for a vertical one.
  fortio::FixedArray<double, 1, 8, 1, 500> d_fringe_x;  // X of the fringe points F1..F8 [m]
  fortio::FixedArray<double, 1, 8, 1, 500> d_fringe_z;  // Z of the fringe points F1..F8 [m]
  fortio::FixedArray<double, 1, 4, 1, 500> d_normal_x;  // X of the inward normals of edge 1, edge 2, side 1, side 2
  fortio::FixedArray<double, 1, 4, 1, 500> d_normal_z;  // Z of the same normals
  fortio::FixedArray<double, 1, 500> d_xc, d_zc;        // centre of the corners after the offsets [m]
  fortio::FixedArray<double, 1, 500> d_cos1, d_sin1;    // first out-of-plane angle
  fortio::FixedArray<double, 1, 500> d_cos2, d_sin2;    // "D_ZROT"
  fortio::FixedArray<double, 1, 500> d_xmin, d_xmax, d_zmin, d_zmax;  // box of the outer fringe points [m]
  fortio::FixedArray<bool, 1, 500> d_rotated;  // an out-of-plane angle is not 0
  fortio::FixedArray<bool, 1, 500> d_pending;  // strength or radius still to be derived
  bool lref_trac = false;  // "LREF_TRAC"
  int n_dipole = 0;        // dipoles in the table
  int ref_species = 0;     // species code of the reference trajectory, from "SPECIES"
  fortio::FixedArray<std::string, 1, 500> d_type{std::string(10, ' ')};  // "D_TYPE"
  std::string species = std::string(10, ' ');                             // "SPECIES"
};
VORIX_BLOCK(Dipole, dipole)

// Block `d_overlap`: entry j is true when dipole j overlaps a dipole with a
// higher number; the field then sums every dipole holding a point from j on.
struct DOverlap {
  fortio::FixedArray<bool, 1, 500> d_overlap;
};
VORIX_BLOCK(DOverlap, d_overlap)

}  // namespace vorix
