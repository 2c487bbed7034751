// Block `c_aperture`: the aperture table, 500 apertures (the file list one
// more), with the secondary-emission parameters.
#pragma once

#include <string>

#include "fortio/array.h"
#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

struct CAperture {
  fortio::FixedArray<double, 1, 500> ap_z1;         // "AP_Z1" start in z [m]
  fortio::FixedArray<double, 1, 500> ap_z2;         // "AP_Z2" end in z [m]
  fortio::FixedArray<double, 1, 500> ap_r;          // "AP_R" radius, screen plane or half-width
  fortio::FixedArray<double, 1, 500, 1, 40> ap_gr;  // "AP_GR" ring radii of a "CIR" aperture
  fortio::FixedArray<double, 1, 500> a_pos;         // "A_POS" reference z [m]
  fortio::FixedArray<double, 1, 500> a_xoff;        // "A_XOFF" [m]
  fortio::FixedArray<double, 1, 500> a_yoff;        // "A_YOFF" [m]
  fortio::FixedArray<double, 1, 500> a_xrot;        // "A_XROT" [rad]
  fortio::FixedArray<double, 1, 500> a_yrot;        // "A_YROT" [rad]
  fortio::FixedArray<double, 1, 500> a_zrot;        // "A_ZROT" [rad]
  fortio::FixedArray<double, 1, 500> se_d0;         // "SE_D0" secondary-emission parameters
  fortio::FixedArray<double, 1, 500> se_epm;        // "SE_EPM" [keV]
  fortio::FixedArray<double, 1, 500> se_fs;         // "SE_FS"
  fortio::FixedArray<double, 1, 500> se_tau;        // "SE_TAU" [ns]
  fortio::FixedArray<double, 1, 500> se_ff1;        // "SE_FF1"
  fortio::FixedArray<double, 1, 500> se_ff2;        // "SE_FF2" [MV/m]
  fortio::FixedArray<double, 1, 500> se_esc;        // "SE_ESC" [eV]
  fortio::FixedArray<double, 1, 500> theta_tot;     // "THETA_TOT" total-reflection angle [deg]
  fortio::FixedArray<bool, 1, 500> se_switch;       // secondary emission on
  fortio::FixedArray<bool, 1, 500> se_field;        // field-dependent emission yield on
  fortio::FixedArray<bool, 1, 500> ap_rotated;      // some rotation angle is not 0
  fortio::FixedArray<bool, 1, 500> ap_reflect;      // total reflection on
  fortio::Array<int, 1> start_status;  // status a delayed secondary takes when it starts (0:N-1), alloc code 22
  int n_ap = 0;                        // apertures with a table file
  int max_secondary = 0;                            // "MAX_SECONDARY" store capacity with secondaries
  fortio::FixedArray<std::string, 1, 501> file_aperture{std::string(150, ' ')};  // "FILE_APERTURE"
  fortio::Array<double, 3> ap_tab;     // table rows (1:n_alloc, 1:2, 1:n_ap), alloc code 2
};
VORIX_BLOCK(CAperture, c_aperture)

}  // namespace vorix
