// The program's text files on fixed unit numbers (the log on 19, the output
// tables on 13, 14, 15, ...).  A routine that writes a unit looks it up here;
// a unit that is not open is simply not written.  The error stop and the
// normal end flush and close whatever is still open.
//
// Every file the run writes is opened through open_output (or checked by
// check_output when another writer opens it): a name that denotes one of the
// run's input files stops the run before anything is written, so a result
// never overwrites the deck, the particle file or an element file.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "vorix/core/state.h"

namespace vorix {

// The input files of the current pass, without their blank padding.
struct RunInputs {
  std::vector<std::string> names;
};
VORIX_BLOCK(RunInputs, run_inputs)

// Adds a file name (padded or not; a blank name is ignored) to the inputs.
void note_input(const std::string& name);

// Stops the run, naming both files, when name is one of the inputs.
void check_output(const std::string& name);

// Opens the file name on the unit with the given fopen mode ("w" to rewrite,
// "a" to append, "r" to read); a unit that is open already is closed first.
// Returns false when the file cannot be opened (the unit is then closed).
bool open_unit(int unit, const std::string& name, const char* mode);

// check_output, then open_unit: the one way an output file is opened.
bool open_output(int unit, const std::string& name, const char* mode);

// The file open on the unit, or nullptr.
std::FILE* unit_file(int unit);

// Closes the unit; false when a write to its file failed (or the flush at
// the close).  A unit that is not open closes successfully.
bool close_unit(int unit);
void close_all_units();

}  // namespace vorix
