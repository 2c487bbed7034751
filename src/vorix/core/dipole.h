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
  fortio::FixedArray<bool, 1, 500> d_pending;  // strength or radius still to be derived
  bool lref_trac = false;  // "LREF_TRAC"
  int n_dipole = 0;        // dipoles in the table
  int ref_species = 0;     // species code of the reference trajectory, from "SPECIES"
  fortio::FixedArray<std::string, 1, 500> d_type{std::string(10, ' ')};  // "D_TYPE"
  std::string species = std::string(10, ' ');                             // "SPECIES"
};
VORIX_BLOCK(Dipole, dipole)

}  // namespace vorix
