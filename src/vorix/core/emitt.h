// Block `emitt`: the beam moments and emittances.  Filled by the diagnostics
// (diag/) and read by the driver, the time-step control and the space-charge
// solvers.  The block lives for the whole run and is never cleared as a
// whole: a member that a call does not refresh keeps its earlier value.
//
// The centroid and size members xmean ... qsum are indexed 0 to 3.  Element 0
// is the per-step value that beam_monitor forms from the running sums of the
// particle store after every time step: the bunch centre xmean(0), ymean(0),
// zmean(0), its mean momenta, rms sizes and the active charge qsum(0), which
// the tracking and the space-charge solvers read.  Elements 1 to 3 are the
// passes of emittance_monitor (2 and 3 only with "LSUB_COR").
// Program start is zero everywhere.
#pragma once

#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

struct Emitt {
  fortio::FixedArray<double, 1, 3> eps_x;      // normalised rms emittance in x of pass P [pi mm mrad]
  fortio::FixedArray<double, 1, 3> eps_y;      // the same in y [pi mm mrad]
  fortio::FixedArray<double, 1, 3> eps_z;      // rms longitudinal emittance [pi keV mm]
  fortio::FixedArray<double, 1, 3> eps_ratio;  // eps_x / eps_y
  fortio::FixedArray<double, 1, 5> dens;       // charge density in spheres about the centre [C/m^3]
  fortio::FixedArray<double, 0, 3> xmean;      // mean x [m]
  fortio::FixedArray<double, 0, 3> ymean;      // mean y [m]
  fortio::FixedArray<double, 0, 3> zmean;      // mean z [m]
  fortio::FixedArray<double, 0, 3> pxmean;     // mean px [beta*gamma]
  fortio::FixedArray<double, 0, 3> pymean;     // mean py [beta*gamma]
  fortio::FixedArray<double, 0, 3> sigx;       // rms x [m]
  fortio::FixedArray<double, 0, 3> sigy;       // rms y [m]
  fortio::FixedArray<double, 0, 3> sigz;       // rms z [m]
  // Element 0: the active bunch charge of the last time step, which the
  // space-charge solvers use; elements 1-3: signed charge counted in pass P [nC].
  fortio::FixedArray<double, 0, 3> qsum;
  fortio::FixedArray<double, 1, 3> eps_tr;             // trace-space emittances x, y, z
  fortio::FixedArray<double, 1, 4, 1, 2, 1, 2> cor_coef;  // correlation fits (coefficient, plane, kind)
  fortio::FixedArray<double, 1, 4> cor_ez;             // energy-against-z fit
  double dq_pending = 0;  // charge taken out of the bunch since the field scale was updated [nC]
  double m_ekin = 0;      // charge- and energy-weighted species mass: gamma-1 to energy [eV]
  double m_espread = 0;   // mass factor of the energy spread [eV]
  double m_pz = 0;        // charge- and pz-weighted species mass: beta*gamma to momentum [eV]
  double gam_mean = 0;    // gamma of the mean momentum
  double beta_mean = 0;   // mean pz / gam_mean
  double xm_mm = 0;       // mean x [mm]
  double sx_mm = 0;       // rms x [mm]
  double xpm_mrad = 0;    // mean px / mean pz [mrad]
  double sxp_mrad = 0;    // rms px / mean pz [mrad]
  double xxp_mrad = 0;    // correlated divergence <x px>c / (<pz> sigx) [mrad]
  double ym_mm = 0;       // the same five in y
  double sy_mm = 0;
  double ypm_mrad = 0;
  double syp_mrad = 0;
  double yyp_mrad = 0;
  double sz_mm = 0;       // rms length [mm]
  double ekin_mev = 0;    // mean kinetic energy [MeV]
  double de_kev = 0;      // rms energy spread [keV]
  double p_mev = 0;       // momentum of the mean energy [MeV/c]
  double dez_kev = 0;     // correlated energy spread [keV]
  double sig_px = 0;      // variance of px during a pass, rms px after pass 1 [beta*gamma]
  double cor_xpx = 0;     // <x px>c [m beta*gamma]
  double sig_py = 0;      // the same in y
  double cor_ypy = 0;
  double omega_rot = 0;   // mean rotation rate removed with "LSUB_ROT" [beta*gamma/m]
  double sigr = 0;        // (sigx(0) + sigy(0)) / 2 [m]
  double ekin_mean = 0;   // mean gamma-1
  double sig_ekin = 0;    // mean square of the gamma-1 deviation during a pass, its root after pass 1
  double bg_mean = 0;     // beta*gamma of the mean energy
  double pz_mean = 0;     // mean pz [beta*gamma]
  double larmor_mean = 0; // mean Larmor angle [rad]
  double larmor_rms = 0;  // rms Larmor angle [rad]
  fortio::FixedArray<double, 1, 3, 1, 3> core_eps;  // core emittances (fraction, plane)
  double rot_ang = 0;     // "ROT_ANG" rotation of the x-y frame for "LSUB_COUP" [rad]
  double ens_xmean = 0, ens_sigx = 0, ens_pxmean = 0, ens_sigpx = 0, ens_xpx = 0;  // sub-ensemble
  double ens_ymean = 0, ens_sigy = 0, ens_pymean = 0, ens_sigpy = 0, ens_ypy = 0;
  double ens_eps_x = 0, ens_eps_y = 0;
  double coh_x = 0;       // horizontal coherence length [nm]; no monitor forms it yet
  double coh_y = 0;       // vertical coherence length [nm]; no monitor forms it yet
  int n_cleaned = 0;      // particles removed from the store by the stack cleaning
  int n_emit = 0;         // particles counted by the last emittance sweep
};
VORIX_BLOCK(Emitt, emitt)

}  // namespace vorix
