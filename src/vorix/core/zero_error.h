// Module `zero_error`: the element, group and bunch values of the pass that
// set the error study up.  Every pass draws its errors about these values,
// whatever a repeated group of a later pass gives.  The bunch values may be
// replaced by the distribution's own when the particle file is read and the
// deck leaves them open.
#pragma once

#include "fortio/array.h"
#include "vorix/core/state.h"

namespace vorix {

struct ZeroError {
  // Apertures and cavities, 1 to 500; "PHI" 0 to 500 in degree.
  fortio::Array<double, 1> a_xoff0, a_yoff0, a_xrot0, a_yrot0, a_zrot0;
  fortio::Array<double, 1> c_xoff0, c_yoff0, c_xrot0, c_yrot0, c_zrot0;
  fortio::Array<double, 1> phi0, maxe0;
  // Solenoids, 1 to 70.
  fortio::Array<double, 1> s_xoff0, s_yoff0, s_xrot0, s_yrot0, maxb0;
  // Quadrupoles and dipoles, 1 to 500.
  fortio::Array<double, 1> q_xoff0, q_yoff0, q_xrot0, q_yrot0, q_zrot0, q_grad0, q_k0;
  fortio::Array<double, 1> d_xoff0, d_yoff0, d_zoff0, d_xrot0, d_yrot0, d_zrot0, d_strength0, d_radius0;
  // Element groups, 1 to 50.
  fortio::Array<double, 1> mod_xoff0, mod_yoff0, mod_xrot0, mod_yrot0, mod_zrot0, mod_efield0, mod_phase0,
      mod_bfield0;
  // Bunch: "QBUNCH" [nC], "XOFF", "YOFF" [mm], "TOFF" [ns], the rms sizes
  // [mm] and the rms time spread [ns].
  double qbunch0 = 0, xoff0 = 0, yoff0 = 0, toff0 = 0;
  double xrms0 = 0, yrms0 = 0, zrms0 = 0, trms0 = 0;
  bool allocated = false;  // ini_errors has filled the arrays
};
VORIX_BLOCK(ZeroError, zero_error)

}  // namespace vorix
