// Block `errpara`: the widths of the error study (&ERROR), each the standard
// deviation of the Gaussian error of the value named after "ERR_", in that
// value's deck unit; 0 means no error.
#pragma once

#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

struct Errpara {
  double err_cutoff = 0;  // "ERR_CUTOFF" cut of the Gaussian in standard deviations
  double err_qbunch = 0;  // "ERR_QBUNCH"
  double err_xoff = 0;  // "ERR_XOFF"
  double err_yoff = 0;  // "ERR_YOFF"
  double err_toff = 0;  // "ERR_TOFF"
  double err_xrms = 0;  // "ERR_XRMS"
  double err_yrms = 0;  // "ERR_YRMS"
  double err_xyrms = 0;  // "ERR_XYRMS"
  double err_zrms = 0;  // "ERR_ZRMS"
  double err_trms = 0;  // "ERR_TRMS"
  fortio::FixedArray<double, 1, 500> err_a_xoff;  // "ERR_A_XOFF"
  fortio::FixedArray<double, 1, 500> err_a_yoff;  // "ERR_A_YOFF"
  fortio::FixedArray<double, 1, 500> err_a_xrot;  // "ERR_A_XROT"
  fortio::FixedArray<double, 1, 500> err_a_yrot;  // "ERR_A_YROT"
  fortio::FixedArray<double, 1, 500> err_a_zrot;  // "ERR_A_ZROT"
  fortio::FixedArray<double, 1, 500> err_c_xoff;  // "ERR_C_XOFF"
  fortio::FixedArray<double, 1, 500> err_c_yoff;  // "ERR_C_YOFF"
  fortio::FixedArray<double, 1, 500> err_c_xrot;  // "ERR_C_XROT"
  fortio::FixedArray<double, 1, 500> err_c_yrot;  // "ERR_C_YROT"
  fortio::FixedArray<double, 1, 500> err_c_zrot;  // "ERR_C_ZROT"
  fortio::FixedArray<double, 0, 500> err_phi;  // "ERR_PHI"
  fortio::FixedArray<double, 1, 500> err_maxe;  // "ERR_MAXE"
  fortio::FixedArray<double, 1, 70> err_s_xoff;  // "ERR_S_XOFF"
  fortio::FixedArray<double, 1, 70> err_s_yoff;  // "ERR_S_YOFF"
  fortio::FixedArray<double, 1, 500> err_s_xrot;  // "ERR_S_XROT"
  fortio::FixedArray<double, 1, 70> err_s_yrot;  // "ERR_S_YROT"
  fortio::FixedArray<double, 1, 70> err_maxb;  // "ERR_MAXB"
  fortio::FixedArray<double, 1, 500> err_q_grad;  // "ERR_Q_GRAD"
  fortio::FixedArray<double, 1, 500> err_q_k;  // "ERR_Q_K"
  fortio::FixedArray<double, 1, 500> err_q_xoff;  // "ERR_Q_XOFF"
  fortio::FixedArray<double, 1, 500> err_q_yoff;  // "ERR_Q_YOFF"
  fortio::FixedArray<double, 1, 500> err_q_xrot;  // "ERR_Q_XROT"
  fortio::FixedArray<double, 1, 500> err_q_yrot;  // "ERR_Q_YROT"
  fortio::FixedArray<double, 1, 500> err_q_zrot;  // "ERR_Q_ZROT"
  fortio::FixedArray<double, 1, 500> err_d_xoff;  // "ERR_D_XOFF"
  fortio::FixedArray<double, 1, 500> err_d_yoff;  // "ERR_D_YOFF"
  fortio::FixedArray<double, 1, 500> err_d_zoff;  // "ERR_D_ZOFF"
  fortio::FixedArray<double, 1, 500> err_d_xrot;  // "ERR_D_XROT"
  fortio::FixedArray<double, 1, 500> err_d_yrot;  // "ERR_D_YROT"
  fortio::FixedArray<double, 1, 500> err_d_zrot;  // "ERR_D_ZROT"
  fortio::FixedArray<double, 1, 500> err_d_strength;  // "ERR_D_STRENGTH"
  fortio::FixedArray<double, 1, 500> err_d_radius;  // "ERR_D_RADIUS"
  fortio::FixedArray<double, 1, 50> err_mod_xoff;  // "ERR_MOD_XOFF"
  fortio::FixedArray<double, 1, 50> err_mod_yoff;  // "ERR_MOD_YOFF"
  fortio::FixedArray<double, 1, 50> err_mod_xrot;  // "ERR_MOD_XROT"
  fortio::FixedArray<double, 1, 50> err_mod_yrot;  // "ERR_MOD_YROT"
  fortio::FixedArray<double, 1, 50> err_mod_zrot;  // "ERR_MOD_ZROT"
  fortio::FixedArray<double, 1, 50> err_mod_efield;  // "ERR_MOD_EFIELD"
  fortio::FixedArray<double, 1, 50> err_mod_phase;  // "ERR_MOD_PHASE"
  fortio::FixedArray<double, 1, 50> err_mod_bfield;  // "ERR_MOD_BFIELD"
};
VORIX_BLOCK(Errpara, errpara)

}  // namespace vorix
