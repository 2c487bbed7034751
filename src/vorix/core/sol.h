// Block `sol`: the solenoid table, 70 entries (the file list one more).
#pragma once

#include <string>

#include "fortio/array.h"
#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

struct Sol {
  fortio::FixedArray<double, 1, 70> maxb;    // "MAXB" peak on-axis field [T]
  fortio::FixedArray<double, 1, 70> s_pos;   // "S_POS" position [m]
  fortio::FixedArray<double, 1, 70> s_xoff;  // "S_XOFF" horizontal offset [m]
  fortio::FixedArray<double, 1, 70> s_yoff;  // "S_YOFF" vertical offset [m]
  fortio::FixedArray<double, 1, 70> s_xrot;  // "S_XROT" tilt mixing x and z [rad]
  fortio::FixedArray<double, 1, 70> s_yrot;  // "S_YROT" tilt mixing y and z [rad]
  fortio::FixedArray<double, 1, 70> s_cosx;   // cos("S_XROT")
  fortio::FixedArray<double, 1, 70> s_msinx;  // -sin("S_XROT")
  fortio::FixedArray<double, 1, 70> s_cosy;   // cos("S_YROT")
  fortio::FixedArray<double, 1, 70> s_msiny;  // -sin("S_YROT")
  fortio::FixedArray<int, 1, 70> s_npts;      // points n of the stored profile
  fortio::FixedArray<int, 1, 70> s_smooth;   // "S_SMOOTH" smoothing passes
  int n_sol = 0;                             // solenoids with a field file
  fortio::FixedArray<bool, 1, 70> s_rot;     // the solenoid is tilted
  fortio::FixedArray<bool, 1, 70> s_noscale; // "S_NOSCALE" use the file's field unscaled
  fortio::FixedArray<bool, 1, 70> s_higher_order;  // "S_HIGHER_ORDER" third-order terms
  fortio::FixedArray<std::string, 1, 71> file_bfield{std::string(150, ' ')};  // "FILE_BFIELD"
  // Profile rows s_bfield(1:n_alloc, 1:5, 1:n_sol), alloc code 7.  Point j of
  // solenoid k: z [m], c*B0, -c*B0'/2, -c*B0''/4 and c*B0'''/16 (the last two
  // 0 without "S_HIGHER_ORDER"), c = 299792458 m/s.
  fortio::Array<double, 3> s_bfield;
};
VORIX_BLOCK(Sol, sol)

}  // namespace vorix
