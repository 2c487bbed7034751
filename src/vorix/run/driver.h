// The run driver of the space-charge tracker: start (banner, clocks, the deck
// name), the passes over the deck, the scan steps of a pass, and the end (error
// table, seed file, execution time).  The error stop exit_prog is in core/stop.h.
#pragma once

#include <array>
#include <string>

#include "vorix/core/state.h"
#include "vorix/core/stop.h"

namespace vorix {

// Clock readings of the start and the end of the run.
struct Time {
  float cpu_start = 0;  // process CPU time at the start [s]
  // Date and time of the latest reading: year, month, day, minutes from UTC,
  // hour, minute, second, millisecond.
  std::array<int, 8> date_values{};
};
VORIX_BLOCK(Time, time)

// The main program.  Returns the process exit status: 0 after a normal end,
// 1 after an error stop.
int main_program(int argc, char** argv);

// Reads the clocks, prints the rule, the banner and the start date, and
// returns in name the first command-line argument (cut to 80 characters), or
// "rader" when there is none.
void start_prog(std::string& name, int argc, const char* const* argv);

// Prints the closing lines with the execution time and ends the log.
void end_prog();

// Rewrites the seed file "NORRAN" with the generator's state plus 143568
// (32-bit wrap), so that the next run in this directory draws other numbers.
// The driver calls it at the end of a run that started the generator.
void write_seed_file();

// The deck's base name and file name from an input name: the name ends at its
// first blank (a name of 80 characters without one gives an empty base name);
// of a name longer than two characters a trailing ".in" is dropped and then,
// if more than two characters remain, a trailing "."; without ".in" a
// trailing "." alone is dropped.  The deck is the base name and ".in".
void deck_file_names(const std::string& fname, std::string& base_name, std::string& deck_name);

// True when the checkpoints ahead of the bunch at its start number at least
// 0.75 times the time steps (compared in single precision): the output
// spacing "ZEMIT" may then be what limits the step size.
bool checkpoints_limit_step(int n_check, int n_check_skip, int n_step_chk);

// The execution time as printed after "execution time:", e.g. "  3.45 sec",
// "      1 h  2 min 15.00 sec".
std::string elapsed_time_text(float dt);

}  // namespace vorix
