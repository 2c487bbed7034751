// Blocks `cavity` and `local_cavity`: the cavity table of up to 500 RF
// cavities, travelling-wave structures, field maps, plasma and static-field
// elements.  A member named after a &CAVITY keyword holds that keyword
// ("MAXE" is maxe); the flags and factors that every deck read presets stand
// in their places among them.  Program start is zero, false and blank text.
#pragma once

#include <limits>
#include <string>

#include "fortio/array.h"
#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

struct Cavity {
  fortio::FixedArray<double, 1, 500> nue;         // "NUE" RF frequency [GHz]; 0 static field
  fortio::FixedArray<double, 1, 500> k_wave;      // "K_WAVE" wave number [1/m]
  fortio::FixedArray<double, 1, 500> maxe;        // "MAXE" peak field [MV/m or T]
  fortio::FixedArray<double, 1, 500> flatness;    // "FLATNESS" linear tilt of the field table
  fortio::FixedArray<double, 0, 500> phi;         // "PHI" phase [deg]; slot 0 added to every cavity
  fortio::FixedArray<double, 1, 500> phi_offset;  // phase added by element groups [rad]
  fortio::FixedArray<double, 1, 500> c_pos;       // "C_POS" position of the cavity [m]
  fortio::FixedArray<double, 1, 500> z_shift;     // longitudinal shift set by element groups [m]
  fortio::FixedArray<double, 1, 500> c_zkickmin;  // "C_ZKICKMIN" start of the coupler kick [m]
  fortio::FixedArray<double, 1, 500> c_zkickmax;  // "C_ZKICKMAX" end of the coupler kick [m]
  fortio::FixedArray<double, 1, 500> c_xkick;     // "C_XKICK" horizontal coupler-kick amplitude [m]
  fortio::FixedArray<double, 1, 500> c_ykick;     // "C_YKICK" vertical coupler-kick amplitude [m]
  fortio::FixedArray<double, 1, 500> c_xoff;      // "C_XOFF" horizontal offset [m]
  fortio::FixedArray<double, 1, 500> p_z1;        // "P_Z1" plasma and plasma-lens parameters
  fortio::FixedArray<double, 1, 500> p_z2;        // "P_Z2"
  fortio::FixedArray<double, 1, 500> p_r1;        // "P_R1"
  fortio::FixedArray<double, 1, 500> p_r2;        // "P_R2"
  fortio::FixedArray<double, 1, 500> p_rc;        // "P_RC"
  fortio::FixedArray<double, 1, 500> p_i0;        // "P_I0"
  fortio::FixedArray<double, 1, 500> p_a1;        // "P_A1"
  fortio::FixedArray<double, 1, 500> p_a3;        // "P_A3"
  fortio::FixedArray<double, 1, 500> p_a4;        // "P_A4"
  fortio::FixedArray<double, 1, 500> p_a5;        // "P_A5"
  fortio::FixedArray<double, 1, 4, 1, 500> p_taper_u;  // "P_TAPER_U" upstream taper coefficients
  fortio::FixedArray<double, 1, 4, 1, 500> p_taper_d;  // "P_TAPER_D" downstream taper coefficients
  fortio::FixedArray<double, 1, 500> bf_ratio;    // "BF_RATIO" backward-wave factor of a tapered structure
  fortio::FixedArray<double, 1, 500> c_yoff;      // "C_YOFF" vertical offset [m]
  fortio::FixedArray<double, 1, 500> c_xrot;      // "C_XROT" rotation angles [rad]
  fortio::FixedArray<double, 1, 500> c_yrot;      // "C_YROT"
  fortio::FixedArray<double, 1, 500> c_zrot;      // "C_ZROT"
  fortio::FixedArray<double, 1, 500> time_factor; // current amplitude factor (filling, decay, loading)
  fortio::FixedArray<double, 1, 500> amp_factor;  // amplitude factor set by element groups
  fortio::FixedArray<double, 1, 500> c_tau;       // "C_TAU" filling or decay time [ns]
  fortio::FixedArray<double, 1, 500> e_stored;    // "E_STORED" stored-energy constant of beam loading
  fortio::FixedArray<double, 1, 500> t_null;      // "T_NULL" start time of a filling or decaying field [ns]
  int n_cav = 0;                                  // cavities with a field file
  int n_fem = 0;                                  // finite-element cavities
  fortio::FixedArray<int, 1, 500> map_index;      // number of the 3D map a map cavity uses
  fortio::FixedArray<int, 1, 500> mode;           // "MODE" eigenmode number of a finite-element cavity
  int n_a0_map = 0;                                // plasma a0 maps
  fortio::FixedArray<int, 1, 500> c_smooth;       // "C_SMOOTH" smoothing passes over the field table
  fortio::FixedArray<int, 1, 500> c_numb;         // "C_NUMB" number of cells or map periods
  fortio::FixedArray<bool, 1, 500> c_noscale;     // "C_NOSCALE" table values are physical amplitudes
  fortio::FixedArray<bool, 1, 500> l_kick;        // coupler kick applied
  fortio::FixedArray<bool, 1, 500> bx_stat;       // "BX_STAT" static map components
  fortio::FixedArray<bool, 1, 500> by_stat;       // "BY_STAT"
  fortio::FixedArray<bool, 1, 500> bz_stat;       // "BZ_STAT"
  fortio::FixedArray<bool, 1, 500> ex_stat;       // "EX_STAT"
  fortio::FixedArray<bool, 1, 500> ey_stat;       // "EY_STAT"
  fortio::FixedArray<bool, 1, 500> l_plasma;      // plasma cavity
  fortio::FixedArray<bool, 1, 500> l_table;       // the entry has a table file to size
  fortio::FixedArray<bool, 1, 500> l_a0_map;      // plasma cavity with an a0 map
  fortio::FixedArray<bool, 1, 500> l_plasma_lens; // plasma lens
  fortio::FixedArray<bool, 1, 500> c_higher_order;  // "C_HIGHER_ORDER" third-order off-axis terms
  fortio::FixedArray<bool, 1, 500> l_rot;         // the cavity is rotated
  fortio::FixedArray<bool, 1, 500> l_fill;        // filling (rising) field
  fortio::FixedArray<bool, 1, 500> l_decay;       // decaying field
  // Kinds set by the classification of the entries at every deck read.
  fortio::FixedArray<bool, 0, 500> l_te;          // file name begins "TE_": the table gives Bz
  fortio::FixedArray<bool, 0, 500> l_dx;          // file name begins "DX_"
  fortio::FixedArray<bool, 0, 500> l_dy;          // file name begins "DY_"
  fortio::FixedArray<bool, 1, 500> l_tws;         // travelling-wave structure
  fortio::FixedArray<bool, 1, 500> l_taper;       // tapered structure
  fortio::FixedArray<bool, 1, 500> l_backward;    // backward-wave structure
  fortio::FixedArray<bool, 1, 500> l_static_e;    // static electric field
  fortio::FixedArray<bool, 1, 500> l_static_b;    // static magnetic field
  fortio::FixedArray<bool, 1, 500> l_rf_map;      // 3D RF field map
  fortio::FixedArray<bool, 1, 500> l_eqd_map;     // equidistant 3D field map
  fortio::FixedArray<bool, 1, 500> l_map_pointer; // 3D map taken from another cavity
  fortio::FixedArray<bool, 1, 500> l_fem;         // finite-element cavity
  fortio::FixedArray<bool, 1, 500> l_grid_eb;     // shared-grid options of a 3D map ("COM_GRID")
  fortio::FixedArray<bool, 1, 500> l_grid_all;
  fortio::FixedArray<int, 1, 500> map_target;     // target cavity of a map pointer
  fortio::FixedArray<int, 1, 500> fem_index;      // number of the finite-element field of a FEM cavity
  fortio::FixedArray<int, 1, 500> a0_index;       // a0-map number of a plasma cavity
  fortio::FixedArray<double, 0, 500> phi_deck;    // deck phase [rad]; slot 0 common to all cavities
  bool l_time_dep = false;                        // some cavity has a filling or decaying field
  bool l_beam_load = false;                       // some cavity has beam loading
  fortio::FixedArray<std::string, 1, 501> file_efield{std::string(150, ' ')};  // "FILE_EFIELD"
  fortio::FixedArray<std::string, 1, 500> file_a0{std::string(150, ' ')};      // "FILE_A0" a0-map files
  // Field table of each cavity (1:rows, 1:5, 1:n_cav), alloc code 3.  For a
  // standing-wave table the columns are z [m], E0 [V/m], E1 = -E0'/2,
  // E2 = -(E0'' + k^2 E0)/4 and E3 = (E0''' + k^2 E0')/16; every kind leaves
  // at least the first and the last z of its region in rows 1 and n_points.
  fortio::Array<double, 3> field_table;
  fortio::FixedArray<int, 1, 500> n_points;       // rows of the cavity's field table
  fortio::FixedArray<double, 1, 500> omega;       // angular frequency 6.28318530718 "NUE" [rad/ns]
  // Coupler kick: (1, j) centre of the kick range [m], (2, j) pi over its length [1/m].
  fortio::FixedArray<double, 1, 2, 1, 500> kick_par;
  fortio::FixedArray<double, 1, 500> cos_xrot;    // cos and -sin of the rotation angles
  fortio::FixedArray<double, 1, 500> msin_xrot;
  fortio::FixedArray<double, 1, 500> cos_yrot;
  fortio::FixedArray<double, 1, 500> msin_yrot;
  fortio::FixedArray<double, 1, 500> cos_zrot;
  fortio::FixedArray<double, 1, 500> msin_zrot;
  fortio::FixedArray<double, 1, 500> z_map_start;   // start of the periodic section of a map [m]
  fortio::FixedArray<double, 1, 500> z_map_period;  // period of a map, cell of a travelling wave [m]
  fortio::FixedArray<double, 1, 500> z_map_end;     // end of the periodic section or first period [m]
  // Travelling-wave structures: the wave number in use [1/m] ("K_WAVE", or
  // omega/c when the deck gave 0; the deck value stays as read) and the sine
  // and cosine of the phase advance per cell.
  fortio::FixedArray<double, 1, 500> k_tws;
  fortio::FixedArray<double, 1, 500> sin_adv;
  fortio::FixedArray<double, 1, 500> cos_adv;
  // "E_STORED" times 1000 [mJ m^2/MV^2] while beam loading is active: the
  // constant that beam loading reads; the deck value stays as read.
  fortio::FixedArray<double, 1, 500> e_stored_mj;
  // Field evaluation state kept per cavity: the table interval found last
  // (a row 1 .. n_points - 1), and the sine and cosine of the RF phase at
  // the last four times and phases evaluated (the stage times of a step,
  // which every particle of the step shares), slot psi_next to be replaced.
  fortio::FixedArray<int, 1, 500> i_old{1};
  fortio::FixedArray<double, 1, 4, 1, 500> psi_t{std::numeric_limits<double>::quiet_NaN()};
  fortio::FixedArray<double, 1, 4, 1, 500> psi_phi;
  fortio::FixedArray<double, 1, 4, 1, 500> sin_psi;
  fortio::FixedArray<double, 1, 4, 1, 500> cos_psi;
  fortio::FixedArray<int, 1, 500> psi_next{1};
};
VORIX_BLOCK(Cavity, cavity)

struct LocalCavity {
  fortio::FixedArray<std::string, 1, 500> t_dependence{std::string(8, ' ')};  // "T_DEPENDENCE"
  fortio::FixedArray<std::string, 1, 500> com_grid{std::string(8, ' ')};      // "COM_GRID"
};
VORIX_BLOCK(LocalCavity, local_cavity)

}  // namespace vorix
