// The output tables of a pass: their names, their units, their opening at
// every scan step and their closing at the end of the pass.
//
// Every output file is named by the base name of the deck (up to its first
// blank), an extension with a dot on each side and the run number:
// gun.Xemit.001.  The run number is written with three digits and leading
// zeros, and with as many digits as it needs beyond that (gun.Xemit.1000), so
// that no run's files overwrite another's.  The name is held in 80
// characters; a longer composition is cut there.
//
// Each table has a fixed unit (vorix/core/units.h), its name is kept in the
// block `filenames` (vorix/core/filenames.h); its writers look the unit up
// and never open or close it.
#pragma once

#include <string>
#include <string_view>

#include "vorix/core/filenames.h"
#include "vorix/core/state.h"
#include "vorix/core/units.h"

namespace vorix {

// The run-number text of fnames.run_text: the run number with at least three
// digits (leading zeros), blank-padded to 20 characters.  "001", "999",
// "1000"; a negative number keeps its sign ("-005").
std::string run_number_text(int run);

// The base name: the characters of fnames.base_name before its first blank.
std::string base_name_stem();

// The name of an output file of this pass: base name, extension (a word with
// a dot on each side, ".Xemit.") and fnames.run_text, cut at 80 characters,
// without trailing blanks.
std::string output_file_name(std::string_view extension);

// Opens the output tables that the output switches select (a table already
// open under the same name keeps its connection and position, so the rows of
// all scan steps of a pass follow one another) and writes the first row of
// ".LandF.".  A table that cannot be opened stops the run.
void open_sav_file();

// Closes the output tables whose switches are set and lists them.
void clos_sav_file();

}  // namespace vorix
