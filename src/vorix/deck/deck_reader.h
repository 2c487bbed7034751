// One read of the input deck: defaults, the namelist groups, the steering
// file, the run number and the log echo; then the completion of the deck
// values, the element set-up and the checkpoint table.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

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

// A keyword shown with other values than its member holds (a converted copy
// of the member), element by storage position.
struct ShownValue {
  std::string name;  // upper case, as in the deck
  std::function<nml::Value(std::size_t)> fetch;
};

// The same namelist output with the keywords of `shown` taking their values
// from there; no member is changed.
std::string group_text(Group g, const std::vector<ShownValue>& shown);

}  // namespace vorix
