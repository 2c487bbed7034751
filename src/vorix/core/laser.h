// Block `laser`: the laser table, 10 entries.
#pragma once

#include <string>

#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

struct Laser {
  fortio::FixedArray<double, 1, 10> l_z1;      // "L_Z1" start of the z-range [m]
  fortio::FixedArray<double, 1, 10> l_z2;      // "L_Z2" end of the z-range [m]
  fortio::FixedArray<double, 1, 10> l_w1;      // "L_W1" start of the window range [m]
  fortio::FixedArray<double, 1, 10> l_w2;      // "L_W2" end of the window range [m]
  fortio::FixedArray<double, 1, 10> l_f;       // "L_F" focus position [m]
  fortio::FixedArray<double, 1, 10> l_e0;      // "L_E0" pulse energy [J]
  fortio::FixedArray<double, 1, 10> l_pow;     // "L_POW" peak pulse power [W]
  fortio::FixedArray<double, 1, 10> l_a0;      // "L_A0" normalised vector potential
  fortio::FixedArray<double, 1, 10> l_epeak;   // "L_EPEAK" peak electric field [V/m]
  fortio::FixedArray<double, 1, 10> l_lam;     // "L_LAM" wavelength [m]
  fortio::FixedArray<double, 1, 10> l_sig0;    // "L_SIG0" beam size at the focus [m]
  fortio::FixedArray<double, 1, 10> l_w0;      // "L_W0" waist radius [m]
  fortio::FixedArray<double, 1, 10> l_tau;     // "L_TAU" pulse length [s]
  fortio::FixedArray<double, 1, 10> l_phi;     // "L_PHI" carrier-envelope phase [rad]
  fortio::FixedArray<double, 1, 10> l_zstart;  // "L_ZSTART" start position of the pulse [m]
  fortio::FixedArray<double, 1, 10> l_tstart;  // "L_TSTART" start time of the pulse [ns]
  fortio::FixedArray<double, 1, 10> l_h;       // "L_H" time step of the laser's z-range
  fortio::FixedArray<double, 1, 10> l_xoff;    // "L_XOFF"
  fortio::FixedArray<double, 1, 10> l_yoff;    // "L_YOFF"
  fortio::FixedArray<double, 1, 10> l_xrot;    // "L_XROT"
  fortio::FixedArray<double, 1, 10> l_yrot;    // "L_YROT"
  fortio::FixedArray<double, 1, 10> l_zrot;    // "L_ZROT"
  fortio::FixedArray<double, 1, 10> l_delta;   // "L_DELTA" polarisation weight of x
  fortio::FixedArray<double, 1, 10> l_alpha;   // "L_ALPHA" Tukey window parameter
  // Derived by readl.
  fortio::FixedArray<double, 1, 10> l_w0sq;    // L_W0^2 [m^2]
  fortio::FixedArray<double, 1, 10> l_t0;      // time offset of the laser phase [ns]
  fortio::FixedArray<double, 1, 10> l_zr;      // Rayleigh length [m]
  fortio::FixedArray<double, 1, 10> l_kwave;   // wave number [1/m]
  fortio::FixedArray<double, 1, 10> l_omega;   // angular frequency [rad/ns once set up]
  fortio::FixedArray<double, 1, 10> l_sdelta;  // sqrt(1 - L_DELTA^2), weight of y
  fortio::FixedArray<double, 1, 10> l_ksi0;    // pulse length in radians of carrier phase
  fortio::FixedArray<double, 1, 10> l_cosx, l_msinx;  // cos and -sin of L_XROT
  fortio::FixedArray<double, 1, 10> l_cosy, l_msiny;  // cos and -sin of L_YROT
  fortio::FixedArray<double, 1, 10> l_cosz, l_msinz;  // cos and -sin of L_ZROT
  fortio::FixedArray<bool, 1, 10> l_rot;       // the beam frame is rotated
  // The amplitude quantities of the set-up: the one the deck gives and the
  // ones derived from it.  The keyword members above keep the deck's values,
  // so that the next pass or scan step chooses from what its deck gives.
  fortio::FixedArray<double, 1, 10> e0_set;     // pulse energy [J]
  fortio::FixedArray<double, 1, 10> pow_set;    // peak pulse power [W]
  fortio::FixedArray<double, 1, 10> a0_set;     // normalised vector potential
  fortio::FixedArray<double, 1, 10> epeak_set;  // peak electric field [V/m]
  fortio::FixedArray<int, 1, 10> l_win;        // window along z: 0 none, 1 Blackman, 2 Tukey
  fortio::FixedArray<double, 1, 10> l_talpha;  // 2 / "L_ALPHA" (Tukey window)
  // Field model: 0 CW Gaussian beam, 1 pulsed radially polarised, 2 pulsed
  // Gaussian, 3 field map.
  fortio::FixedArray<int, 1, 10> l_typ;
  fortio::FixedArray<int, 1, 10> l_map_no;     // map number of a map laser
  int n_laser = 0;                             // lasers in the table
  int n_lmap = 0;                              // lasers given by a field map
  fortio::FixedArray<std::string, 1, 10> l_type{std::string(150, ' ')};    // "L_TYPE"
  fortio::FixedArray<std::string, 1, 10> l_window{std::string(150, ' ')};  // "L_WINDOW"
};
VORIX_BLOCK(Laser, laser)

// Block `l_overlap`: entry j is true when the z-range of laser j overlaps
// that of a later laser; the field then sums every laser covering a point.
// Set by readl, never cleared during a run.
struct LOverlap {
  fortio::FixedArray<bool, 1, 10> l_overlap;
};
VORIX_BLOCK(LOverlap, l_overlap)

}  // namespace vorix
