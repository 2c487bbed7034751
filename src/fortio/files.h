// What both programs need to read and write files safely: whether two names
// denote one file, lines read with a bound on their length, and input text
// made fit for a message.
#pragma once

#include <cstdio>
#include <istream>
#include <string>
#include <string_view>

namespace fortio {

// The longest line any input of the programs may hold.  A longer line (or a
// device like /dev/zero named as a file) is an error, not a read that goes on
// until memory runs out.
inline constexpr std::size_t max_line_length = std::size_t{1} << 20;

// Whether the two names denote the same file: by the file system's identity
// when both exist (a link or another spelling of the path finds the same
// file), else by their absolute, normalised paths.
bool same_file(const std::string& a, const std::string& b);

// Why the file cannot be read as an input, empty when it can: "not found",
// "is a directory" or "cannot be read".
std::string input_fault(const std::string& path);

// After an open of an input: empty when it opened and can be read, else why
// not (input_fault, or "cannot be read" when the file seems readable).
std::string open_fault(const std::string& path, bool opened);

// The reason a message gives for such a line.
std::string too_long_text();

enum class LineStatus { ok, end, too_long, error };

// Reads the next line (without its '\n') into line.  end: nothing was left;
// too_long: the line holds more than max_line_length characters (line then
// holds its start and the rest of it stays unread).
LineStatus read_line(std::istream& in, std::string& line);
LineStatus read_line(std::FILE* f, std::string& line);

// Text from an input as a message shows it: bytes that do not print written
// as \xNN, and cut to its first 80 characters.
std::string shown_text(std::string_view text);

// Makes standard output line-buffered, so that a job killed by its time limit
// keeps every line printed so far.  Called before anything is printed.
void line_buffer_stdout();

// Whether every write to the file succeeded: flushes it and tests its error
// flag.
bool writes_ok(std::FILE* f);

// Reports on standard error, as "<program>: <what>", a file whose writes
// failed.
void report_write_failure(std::string_view program, std::string_view what);

// Whether the first command-line argument is "-h" or "--help".
bool help_asked(int argc, const char* const* argv);

// Prints "usage: <program>" and then text to standard output, the program
// named by argv0 after its last "/" or "\\" (fallback when there is none);
// returns the exit status: 0, or 1 when standard output could not be written.
int print_usage(const char* argv0, std::string_view fallback, std::string_view text);

}  // namespace fortio
