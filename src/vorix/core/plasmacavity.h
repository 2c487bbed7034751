// Data module `plasmacavity`: the plasma and laser-driven wake settings of
// &CAVITY, one value for all plasma cavities of the deck.
#pragma once

#include "fortio/array.h"
#include "vorix/core/state.h"

namespace vorix {

struct Plasmacavity {
  double p_n = 0;     // "P_N" peak plasma density [1/cm^3]
  double e_z0 = 0;    // "E_Z0" laser focus position [m]
  double e_sig = 0;   // "E_SIG" rms width of the laser intensity at the focus [m]
  double e_zr = 0;    // "E_ZR" Rayleigh length [m]; 0: derived from e_eps
  double e_eps = 0;   // "E_EPS" laser emittance [m rad]
  double e_a0 = 0;    // "E_A0" peak normalised vector potential
  double e_sigz = 0;  // "E_SIGZ" rms laser pulse length [m]
  double e_lam = 0;   // "E_LAM" laser wavelength [m]
  double zeta = 0;    // "ZETA" wake position of the first particle after set-up [m]
  // Derived by the set-up of each plasma cavity (shared by all of them).
  double zr2 = 0;     // 1/e_zr^2 [1/m^2]
  double e_sig2 = 0;  // e_sig^2 [m^2]
  double lam_p = 0;   // plasma wavelength 2 pi c/omega_p of the peak density [m]
  double e_omeg = 0;  // laser angular frequency 2 pi c/e_lam, 0 without a wavelength [rad/ns]
  // Row of the density-table interval found last, one for all plasma
  // cavities; brought within the table searched before each search.
  int i_old = 1;
  // The plasma a0 maps (alloc code 25), A = n_a0_map maps with grid indices
  // 0:n_plasx, 0:n_plasy, 0:n_plasz.
  fortio::Array<double, 4> a0_map;                           // (0:n_plasx, 0:n_plasy, 0:n_plasz, 1:A)
  fortio::Array<int, 1> p_nx, p_ny, p_nz;                    // map sizes (1:A)
  fortio::Array<double, 1> pxmin, pymin, pzmin, pdx, pdy, pdz;  // origin and step (1:A)
};
VORIX_BLOCK(Plasmacavity, plasmacavity)

}  // namespace vorix
