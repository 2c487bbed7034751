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
// Each table has a fixed unit (vorix/core/units.h); its writers look the unit
// up and never open or close it.
#pragma once

#include <string>
#include <string_view>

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

// Writes one text row to the table on `unit` and flushes it.  A unit that is
// not open is not written (true).  False when the write reported an error.
bool write_table_row(int unit, const std::string& row);

// Ends the run after a failed write of an output table or a snapshot: an
// empty line, the message, the name of the file (trailing blanks dropped) and
// "Program stops", each after 10 blanks, and an empty line on standard output
// (master only), then exit_prog.
[[noreturn]] void stop_writing(std::string_view message, std::string_view file);

// Opens the output tables that the output switches select (a table already
// open under the same name keeps its connection and position, so the rows of
// all scan steps of a pass follow one another) and writes the first row of
// ".LandF.".  A table that cannot be opened stops the run.
void open_sav_file();

// Closes the output tables whose switches are set and lists them.
void clos_sav_file();

}  // namespace vorix
