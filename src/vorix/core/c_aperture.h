// Block `c_aperture`: the aperture table, 500 apertures (the file list one
// more), with the secondary-emission parameters.
#pragma once

#include <string>

#include "fortio/array.h"
#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

struct CAperture {
  // z range of each aperture after its set-up [m]: a built-in shape's is
  // "AP_Z1" and "AP_Z2" shifted by the current "A_POS", a table's its first
  // and last z; element groups may move it after the set-up.
  fortio::FixedArray<double, 1, 500> ap_z1;
  fortio::FixedArray<double, 1, 500> ap_z2;
  fortio::FixedArray<double, 1, 500> ap_z1_deck;    // "AP_Z1" start in z relative to "A_POS" [m]
  fortio::FixedArray<double, 1, 500> ap_z2_deck;    // "AP_Z2" end in z relative to "A_POS" [m]
  fortio::FixedArray<double, 1, 500> ap_r;          // "AP_R" radius, screen plane or half-width
  fortio::FixedArray<double, 1, 500> ap_r2;         // "AP_R" squared [m^2]
  fortio::FixedArray<double, 1, 500, 1, 40> ap_gr;  // "AP_GR" ring radii of a "CIR" aperture
  fortio::FixedArray<double, 1, 500, 1, 40> ap_gr2; // "AP_GR" squared
  fortio::FixedArray<double, 1, 500> a_pos;         // "A_POS" reference z [m]
  fortio::FixedArray<double, 1, 500> a_xoff;        // "A_XOFF" [m]
  fortio::FixedArray<double, 1, 500> a_yoff;        // "A_YOFF" [m]
  fortio::FixedArray<double, 1, 500> a_xrot;        // "A_XROT" [rad]
  fortio::FixedArray<double, 1, 500> a_yrot;        // "A_YROT" [rad]
  fortio::FixedArray<double, 1, 500> a_zrot;        // "A_ZROT" [rad]
  fortio::FixedArray<double, 1, 500> ap_cos_x;      // cos("A_XROT")
  fortio::FixedArray<double, 1, 500> ap_nsin_x;     // -sin("A_XROT")
  fortio::FixedArray<double, 1, 500> ap_cos_y;      // cos("A_YROT")
  fortio::FixedArray<double, 1, 500> ap_nsin_y;     // -sin("A_YROT")
  fortio::FixedArray<double, 1, 500> ap_cos_z;      // cos("A_ZROT")
  fortio::FixedArray<double, 1, 500> ap_nsin_z;     // -sin("A_ZROT")
  fortio::FixedArray<double, 1, 500> se_d0;         // "SE_D0" secondary-emission parameters
  fortio::FixedArray<double, 1, 500> se_epm;        // "SE_EPM" [keV]
  fortio::FixedArray<double, 1, 500> se_fs;         // "SE_FS"
  fortio::FixedArray<double, 1, 500> se_tau;        // "SE_TAU" [ns]
  fortio::FixedArray<double, 1, 500> se_ff1;        // "SE_FF1"
  fortio::FixedArray<double, 1, 500> se_ff2;        // "SE_FF2" [MV/m]
  fortio::FixedArray<double, 1, 500> se_esc;        // "SE_ESC" [eV]
  fortio::FixedArray<double, 1, 500> theta_tot;     // "THETA_TOT" total-reflection angle [deg]
  fortio::FixedArray<double, 1, 500> ap_cos_tot;    // cos("THETA_TOT")
  fortio::FixedArray<bool, 1, 500> ap_pipe;         // "RAD" with "AP_R" >= 0: lost at r >= "AP_R"
  fortio::FixedArray<bool, 1, 500> ap_disc;         // "RAD" with "AP_R" < 0: lost at r <= |"AP_R"|
  fortio::FixedArray<bool, 1, 500> ap_rings;        // "CIR": opaque rings between radius pairs
  fortio::FixedArray<bool, 1, 500> se_switch;       // secondary emission on
  fortio::FixedArray<bool, 1, 500> se_field;        // field-dependent emission yield on
  fortio::FixedArray<bool, 1, 500> ap_rotated;      // some rotation angle is not 0
  fortio::FixedArray<bool, 1, 500> ap_reflect;      // total reflection on
  fortio::Array<int, 1> start_status;  // status a delayed secondary takes when it starts (0:N-1), alloc code 22
  int n_ap = 0;                        // number of apertures
  int max_secondary = 0;                            // "MAX_SECONDARY" store capacity with secondaries
  // 1 screen in x, 2 screen in y, 3 collimator in x, 4 collimator in y, 0 otherwise
  fortio::FixedArray<int, 1, 500> ap_kind;
  fortio::FixedArray<std::string, 1, 501> file_aperture{std::string(150, ' ')};  // "FILE_APERTURE"
  fortio::Array<double, 3> ap_tab;     // table rows (1:n_alloc, 1:2, 1:n_ap), alloc code 2
  // Rows of the table of each aperture (0 for a built-in shape); the wall of
  // aperture i is ap_tab(1:ap_n_rows(i), 1:2, i): z [m, absolute], radius [m].
  fortio::FixedArray<int, 1, 500> ap_n_rows;
};
VORIX_BLOCK(CAperture, c_aperture)

// Block `a_overlap`: aperture i's z range overlaps that of a later aperture,
// so the search goes on past it.  Entries are only ever set.
struct AOverlap {
  fortio::FixedArray<bool, 1, 500> a_overlap;
};
VORIX_BLOCK(AOverlap, a_overlap)

}  // namespace vorix
