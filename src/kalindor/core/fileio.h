// Files of the CSR tracker opened by name, and the one message printer.
//
// Unit numbers are fixed by role:
//   6        standard output
//   10       the main input "kalndr.in"
//   11..19   include files, one per nesting level (unit 10 + level)
//   20..30   data files borrowed by name through fiopin / fiopou
//   31       the log file named by the "io_path" layer
//
// Input files are opened only when they exist: a missing input is an error
// whose message names the file, and no input file is ever created.  Output
// files are created, or overwritten from their start; an output that would
// be one of the run's inputs (the input file, an include, a particle file) is
// an error naming both, and the input is left as it was; so is an output
// onto an existing file that a later layer names as its input (the input and
// its includes are scanned for such names when the main input opens), except
// a bunch file of a monitor onto a later include: a bunch written in the run
// may be read back by a later particles layer.  Likewise an input that is a
// file the run is still writing (the log, an open monitor file) is an error
// naming both; a file the run has written and closed may be read.  An input
// that is a directory or cannot be read is named as such.
//
// Directories and names are held without their blank padding.  Every
// routine reports failure through its error argument (0 = success).
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kalindor/core/state.h"

namespace kalindor {

inline constexpr int unit_main = 10;  // the main input
inline constexpr int unit_log = 31;   // the log file
inline constexpr int unit_data_first = 20;
inline constexpr int unit_data_last = 30;

struct Ficom {
  int iunit = 10;                       // current input unit, 9..19 (9: all input closed)
  std::array<int, 20> ipos{};           // saved tokenizer position of units 10..19
  std::array<int, 20> ilen{};           // saved card length of units 10..19
  std::array<std::string, 20> card{};   // saved card (400 characters) of units 10..19
  std::string indir = "undefined";      // input directory of "io_path"
  std::string outdir = "undefined";     // output directory of "io_path"
  bool logopn = false;                  // the log file is open on unit 31
  std::array<bool, 31> busy{};          // busy flags of the data units 20..30
};
KALINDOR_BLOCK(Ficom, ficom)

// The open files behind the unit numbers, with their paths and the number of
// records read so far (for messages that name a file and a line).  Putting
// the block back to its start state closes every file.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
struct UnitFile {
  std::unique_ptr<std::FILE, FileCloser> file;
  std::string path;
  long records = 0;
  bool output = false;  // open for writing
};
// An input file that a layer of the input names, found before any layer runs.
struct PlannedInput {
  std::string path;
  bool include = false;  // named by "#file" (else a sigma, wake or time-grid file)
};
struct Fiunit {
  std::array<UnitFile, 32> unit;   // index = unit number
  std::vector<std::string> inputs;   // every input opened in the run: no output may be one of them
  std::vector<PlannedInput> planned;  // the inputs the layers of the whole input name: no output may be an existing one
  std::string fault;                 // why the last input could not be opened
};
KALINDOR_BLOCK(Fiunit, fiunits)

// The path of a file opened under directory dir: the name itself when dir is
// "undefined", else dir up to its first blank, "/" and the name.
std::string fipath(std::string_view dir, std::string_view name);

// Resets ficom and opens the first length characters of name on unit 10 as
// the main input, and notes the input files its layers name (fiunits.planned).
// Failure: the open's status, "error in fiinit".
void fiinit(std::string_view name, int length, int& error);

// The current input unit.
void fiunit(int& unit, int& error);

// Opens an include file: saves the tokenizer state (card, position, length)
// in the slots of the current unit, steps to the next unit and clears the
// state.  The name "*** initialize ***" only clears the state.
void fiio1(std::string_view name, std::string& card, int& position, int& length, int& error);

// Closes the current input file and restores the including file's state; at
// the main input the card becomes "exit".
void fiio2(std::string& card, int& position, int& length, int& error);

// Closes every open input unit down to 10 and sets the current unit to 9;
// count = number of closes that failed.
void fiexit(int& count);

// Data files: the lowest free unit of 20..30, opened for reading under the
// input directory (fiopin) or for writing under the output directory
// (fiopou).  error = 1 when every unit is busy; else the open's status (the
// unit stays busy when the open fails).  bunch: the output is a monitor's
// bunch file, which a later include may read back.
void fiopin(std::string_view name, int& unit, int& error);
void fiopou(std::string_view name, int& unit, int& error, bool bunch = false);
// Closes a data unit; error = 1 when it was not busy.
void ficlos(int unit, int& error);
void ficlin(int unit, int& error);

// Reader of the layer "io_path".
void iopath(int& error);

// The stream open on a unit (nullptr when none is), its path, and the number
// of records read from it.
std::FILE* fifile(int unit);
const std::string& finame(int unit);
long firecs(int unit);

// The status of a record longer than its reader takes.
inline constexpr int err_too_long = 10000;

// Reads the next record of an input unit into line (without its end).
// error = 0, -1 at the end of the file, else the read's status.  At most
// keep characters are kept: blanks (and a carriage return) beyond them are
// dropped while reading, anything else beyond them, or a record longer than
// fortio::max_line_length, ends the read with err_too_long (the rest of the
// record is left unread).
void firdln(int unit, std::string& line, int& error);
void firdln(int unit, std::string& line, int& error, std::size_t keep);

// The line naming where the last record of an input unit came from, for the
// line after an error message: "line N of file F", with the word the
// message is about first when one is given (shown escaped and cut).
std::string fiwhere(int unit, std::string_view word = {});

// The place in the input that an error is about: the word read there, the
// file and the line (line 0 and no file: the end of the input, where "exit"
// stands in for the missing rest).
struct InputPlace {
  std::string word;
  std::string file;
  long line = 0;
  bool at_end = false;  // the word stands in for the end of the file
};

// The first error noted since the last report; later notes, made by the
// callers as the error unwinds, do not replace it.
struct Finote {
  bool set = false;
  std::string what;
  InputPlace at;
};
KALINDOR_BLOCK(Finote, finote_state)

// The place of the last record read from an input unit, with a word.
InputPlace fiat(int unit, std::string_view word);

// Notes what went wrong at a place ("unknown word", "not a number:"); the
// report shows what, then the word in quotes.
void finote(std::string_view what, const InputPlace& at);

// After the message lines of a failed layer: the line naming the place of
// the first note, or of fallback (with fallback_what) when nothing was
// noted, and in which layer, e.g.
//   at line 12 of chicane.in: unknown word "R" in layer "lattice"
// The note is forgotten.  An empty layer leaves the "in layer" part out.
void fiplace(std::string_view layer, const InputPlace& fallback, std::string_view fallback_what);

// Forgets the note without a report.
void fiforget();

// Whether a number read from an input can be tracked: finite, and its square
// too (|v| at most 1e150), so that no Lorentz factor, moment or force made
// from it overflows.
bool finite_input(double v);
// The message about the word of an input unit that read as such a number:
// "'word' in line N of file F is not a finite number of at most 1e150 in
// magnitude".
std::string not_finite(int unit, std::string_view word);

// The message printer: on the master, the first n characters of text (blank-
// padded when shorter) as one line beginning with a blank, to standard output
// and, while the log is open, to the log.  Nothing on a slave.
void fimsg(std::string_view text, int n);
// A message as a 72-character text, blank-padded; a longer text is written
// whole so that a file name in it is never cut.
void fimsg(std::string_view text);

// Pause for the operator: prints the message on this process and, when
// standard input is a terminal, waits for one line; otherwise, and at the end
// of standard input, the run goes on at once.
void fipaus(std::string_view text);

}  // namespace kalindor
