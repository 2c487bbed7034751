// Data module `spch`: the cylindrical (r-z) space-charge grid and its fields.
// The arrays are created by alloc (codes 9, 10, 11) with the radial index
// 1:NRAD+2 and the longitudinal index -2:NLONG_IN+3.
#pragma once

#include "fortio/array.h"
#include "vorix/core/state.h"

namespace vorix {

struct Spch {
  double cez = 0;       // longitudinal space-charge field at the cathode point [V/m]
  double er_scale = 0;  // scale factor of the stored radial field
  double ez_scale = 0;  // scale factor of the stored longitudinal field
  double scale_time = 0;  // time of the particle store at the last field computation [ns]
  // Code 9: grid and electric field.
  fortio::Array<double, 2> er, ez;          // field of the ring charges (1:NRAD+2, -2:NLONG_IN+3)
  fortio::Array<double, 3> c_er, c_ez;      // interpolation coefficients (1:4, ...)
  fortio::Array<double, 2> er_gen, ez_gen;  // generated field before scaling
  fortio::Array<bool, 1> msk;               // longitudinal cells in use (-2:NLONG_IN+3)
  fortio::Array<double, 1> r_bin;           // radial cell bounds (1:NRAD+2)
  fortio::Array<double, 1> z_bin;           // longitudinal cell bounds (-2:NLONG_IN+3)
  fortio::Array<double, 2> r_binc;          // radial cell coefficients (1:6, 0:NRAD+2)
  fortio::Array<double, 2> z_binc;          // longitudinal cell coefficients (1:6, -3:NLONG_IN+3)
  fortio::Array<double, 2> s_charge;        // charge per ring (1:NRAD, 1:NLONG_IN)
  // Code 10 ("LINERT"): magnetic field of the moving charges.
  fortio::Array<double, 2> br, bfi, bz;
  fortio::Array<double, 3> c_br, c_bfi, c_bz;
  fortio::Array<double, 2> beta_z, beta_r, beta_fi, as_charge;  // (1:NRAD, 1:NLONG_IN)
  fortio::Array<double, 1> mel_mirror;                          // (1:NRAD+2)
  double cathode_shift = 0;  // forward move of nodes -2 and 0 in the cathode-start state, to undo [m]
  // Work of setup_field: squared distance of each particle of the store from
  // the bunch axis (0:n_part-1), sized when the store's size changes.
  fortio::Array<double, 1> rad2;
  // Code 11 ("LMIRROR"): fields of the mirror charges (1:NRAD+2, -1:2 NLONG_IN+3).
  fortio::Array<double, 2> mer_gen, mez_gen;
};
VORIX_BLOCK(Spch, spch)

}  // namespace vorix
