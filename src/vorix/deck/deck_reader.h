// One read of the input deck: defaults, the namelist groups, the steering
// file, the run number and the log echo; then the completion of the deck
// values, the element set-up and the checkpoint table.
#pragma once

#include <string>

#include "vorix/deck/keywords.h"

namespace vorix {

// The whole deck read of one pass (the run driver calls it once per pass).
void read_parameters();

// The first stage of read_parameters: set_defaults, the groups of the deck
// file `deck_name` in reading order (with the copies of repeated passes),
// the steering file "Vorix_steering.par", "RUN" + i_pass - 1 and, with
// l_log, the log (base name, ".Log.", run number) with the deck echo.
void read_deck();

// A group as namelist output with the values its keywords hold now.
std::string group_text(Group g);

}  // namespace vorix
