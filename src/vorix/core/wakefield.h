// Block `wakefield`: the wake table, 500 wakes, filled from &CSR and &WAKE.
#pragma once

#include <limits>
#include <string>

#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

struct Wakefield {
  fortio::FixedArray<double, 1, 500> wk_x;          // "WK_X" origin of the wake frame [m]
  fortio::FixedArray<double, 1, 500> wk_y;          // "WK_Y"
  fortio::FixedArray<double, 1, 500> wk_z;          // "WK_Z" also the wake checkpoint [m]
  fortio::FixedArray<double, 1, 500> wk_ex;         // "WK_EX" longitudinal axis direction
  fortio::FixedArray<double, 1, 500> wk_ey;         // "WK_EY"
  fortio::FixedArray<double, 1, 500> wk_ez;         // "WK_EZ"
  fortio::FixedArray<double, 1, 500> wk_hx;         // "WK_HX" horizontal reference direction
  fortio::FixedArray<double, 1, 500> wk_hy;         // "WK_HY"
  fortio::FixedArray<double, 1, 500> wk_hz;         // "WK_HZ"
  fortio::FixedArray<double, 1, 500> wk_smooth;     // "WK_SMOOTH" Gaussian bin width factor
  fortio::FixedArray<double, 1, 500> wk_scaling;    // "WK_SCALING" factor on every kick
  fortio::FixedArray<double, 1, 500> wk_equi_grid;  // "WK_EQUI_GRID" equal charge 0 .. equal length 1
  fortio::FixedArray<double, 1, 500> wk_sigma_min;  // "WK_SIGMA_MIN" smallest Gaussian bin width [m]
  fortio::FixedArray<bool, 0, 500> wk_screen;       // "WK_SCREEN" snapshot after the kick
  int n_wake = 0;                                   // wakes in use (rows 1..n_wake), set by the element set-up
  fortio::FixedArray<int, 1, 500> wk_n_bin;         // "WK_N_BIN" main bins
  fortio::FixedArray<int, 1, 500> wk_ip_method;     // "WK_IP_METHOD" bin shape
  fortio::FixedArray<int, 1, 500> wk_sub;           // "WK_SUB" sub-bins of a main bin
  fortio::FixedArray<std::string, 1, 500> wk_type{std::string(40, ' ')};       // "WK_TYPE"
  fortio::FixedArray<std::string, 1, 500> wk_filename{std::string(150, ' ')};  // "WK_FILENAME"
  fortio::FixedArray<std::string, 1, 500> wk_testfile{std::string(150, ' ')};  // "WK_TESTFILE"
  // Position of the checkpoint wake j acts at: the checkpoint its entry ends
  // in when coincident checkpoints are merged; NaN (never matched) for a wake
  // without a checkpoint.  Set with the checkpoint table.
  fortio::FixedArray<double, 1, 500> wk_check_z{std::numeric_limits<double>::quiet_NaN()};
};
VORIX_BLOCK(Wakefield, wakefield)

}  // namespace vorix
