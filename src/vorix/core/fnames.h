// Block `fnames`: file names, the run-number text and the run-time row
// formats.  Every member is a fixed-length text kept blank-padded to its
// length (CHARACTER(n)); program start is all blanks.
#pragma once

#include <string>

#include "vorix/core/state.h"

namespace vorix {

struct Fnames {
  std::string base_name = std::string(150, ' ');     // deck base name, stem of every output file
  std::string deck_name = std::string(150, ' ');     // deck file name (base name and ".in")
  std::string distribution = std::string(150, ' ');  // "DISTRIBUTION" particle file name
  std::string head = std::string(150, ' ');          // "HEAD" title text of the deck
  std::string log_name = std::string(150, ' ');      // log file name
  std::string run_text = std::string(20, ' ');       // run number, at least three digits with leading zeros
  std::string fmt_part = std::string(20, ' ');       // row format of particle rows
  std::string fmt_row9 = std::string(20, ' ');       // row format of rows of nine reals
  std::string fmt_fields = std::string(20, ' ');     // row format of the cavity field table
};
VORIX_BLOCK(Fnames, fnames)

}  // namespace vorix
