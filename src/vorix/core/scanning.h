// Block `scanning`: the settings of &SCAN ("FOM" also from &ERROR).
#pragma once

#include <string>

#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

struct Scanning {
  double s_min = 0;            // "S_MIN" first scan value
  double s_max = 0;            // "S_MAX" last scan value
  double s_zmin = 0;           // "S_ZMIN" start of the position window [m]
  double s_zmax = 0;           // "S_ZMAX" end of the position window [m]
  double match_value = 0;      // "MATCH_VALUE" target of figure of merit 1
  bool o_min = false;          // "O_MIN" optimise for the smallest figure of merit 1
  bool o_max = false;          // "O_MAX" ... for the largest
  bool o_match = false;        // "O_MATCH" ... for the value closest to "MATCH_VALUE"
  bool l_optimize = false;     // a scan with one of "O_MIN", "O_MAX", "O_MATCH"
  bool l_min = false;          // "L_MIN" checkpoint of the smallest figure of merit 1
  bool l_max = false;          // "L_MAX" ... of the largest
  bool l_zwindow = false;      // a scan with "L_MIN" or "L_MAX"
  std::string scan_para = std::string(40, ' ');                       // "SCAN_PARA"
  fortio::FixedArray<std::string, 1, 10> fom{std::string(40, ' ')};  // "FOM" figures of merit
  int s_numb = 0;              // "S_NUMB" number of scan values
  int s_dz = 0;                // "S_DZ" checkpoints in the position window
  int o_depth = 0;             // "O_DEPTH" passes of the optimisation
};
VORIX_BLOCK(Scanning, scanning)

}  // namespace vorix
