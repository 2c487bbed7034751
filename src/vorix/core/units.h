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
#include <string_view>
#include <vector>

#include "vorix/core/state.h"

namespace vorix {

// Units of the output tables, the snapshots and the log.
inline constexpr int unit_xemit = 10;      // ".Xemit."
inline constexpr int unit_yemit = 11;      // ".Yemit."
inline constexpr int unit_zemit = 12;      // ".Zemit."
inline constexpr int unit_ref = 13;        // ".ref."
inline constexpr int unit_tcheck = 14;     // ".tcheck."
inline constexpr int unit_track = 15;      // ".track."
inline constexpr int unit_scan = 16;       // ".Scan."
inline constexpr int unit_landf = 17;      // ".LandF."
inline constexpr int unit_snapshot = 18;   // phase-space snapshots
inline constexpr int unit_log = 19;        // ".Log."
inline constexpr int unit_pscan = 20;      // ".PScan."
inline constexpr int unit_label = 21;      // ".lab." or ".lab-E." (figure-of-merit labels)
inline constexpr int unit_cathode = 22;    // ".Cathode."
inline constexpr int unit_cemit = 23;      // ".Cemit." or ".C99emit."
inline constexpr int unit_xemit2 = 24;     // ".Xemit2."
inline constexpr int unit_yemit2 = 25;     // ".Yemit2."
inline constexpr int unit_larmor = 26;     // ".Larmor."
inline constexpr int unit_density = 27;    // ".Density."
inline constexpr int unit_tremit = 28;     // ".TRemit."
inline constexpr int unit_sigma = 29;      // ".Sigma."
inline constexpr int unit_fields = 30;     // ".Fields."
inline constexpr int unit_error = 31;      // ".Error." (error study, all passes)
inline constexpr int unit_lost_part = 32;  // ".Lost_Part."
inline constexpr int unit_error_log = 33;  // "_E.Log." (deck echo with the errors)
inline constexpr int unit_sub_emit = 34;   // ".Cr_emit." or ".Sub_emit."
inline constexpr int unit_zemit2 = 35;     // ".Zemit2."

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

// Writes one text row to the table on `unit` and flushes it.  A unit that is
// not open is not written (true).  False when the write reported an error.
bool write_table_row(int unit, const std::string& row);

// Ends the run after a failed write of an output table or a snapshot: an
// empty line, the message, the name of the file (trailing blanks dropped) and
// "Program stops", each after 10 blanks, and an empty line on standard output
// (master only), then exit_prog.
[[noreturn]] void stop_writing(std::string_view message, std::string_view file);

}  // namespace vorix
