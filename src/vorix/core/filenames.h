// The names of the open output tables of a pass (diag/output_files.h opens
// and closes them); the writers name the file in their error messages.
#pragma once

#include <string>

#include "vorix/core/state.h"

namespace vorix {

// Block `filenames`: the names of the open output tables, each blank-padded
// to 80 characters, and whether ".Cathode." was opened.
struct Filenames {
  std::string xemit_file = std::string(80, ' ');
  std::string yemit_file = std::string(80, ' ');
  std::string zemit_file = std::string(80, ' ');
  std::string cemit_file = std::string(80, ' ');  // ".Cemit." or ".C99emit."
  std::string cr_emit_file = std::string(80, ' ');
  std::string subemit_file = std::string(80, ' ');
  std::string track_file = std::string(80, ' ');
  std::string scan_file = std::string(80, ' ');
  std::string ref_file = std::string(80, ' ');
  std::string tcheck_file = std::string(80, ' ');
  std::string landf_file = std::string(80, ' ');
  std::string pscan_file = std::string(80, ' ');
  std::string cathode_file = std::string(80, ' ');
  std::string xemit2_file = std::string(80, ' ');
  std::string yemit2_file = std::string(80, ' ');
  std::string zemit2_file = std::string(80, ' ');
  std::string larmor_file = std::string(80, ' ');
  std::string density_file = std::string(80, ' ');
  std::string tremit_file = std::string(80, ' ');
  bool cathode_open = false;  // ".Cathode." was opened by the last open_sav_file
  std::string sigma_mat_file = std::string(80, ' ');
  std::string fields_file = std::string(80, ' ');
  std::string lost_part_file = std::string(80, ' ');
};
VORIX_BLOCK(Filenames, filenames)

}  // namespace vorix
