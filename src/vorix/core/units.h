// The program's text files on fixed unit numbers (the log on 19, the output
// tables on 13, 14, 15, ...).  A routine that writes a unit looks it up here;
// a unit that is not open is simply not written.  The error stop and the
// normal end flush and close whatever is still open.
#pragma once

#include <cstdio>
#include <string>

namespace vorix {

// Opens the file name on the unit with the given fopen mode ("w" to rewrite,
// "a" to append, "r" to read); a unit that is open already is closed first.
// Returns false when the file cannot be opened (the unit is then closed).
bool open_unit(int unit, const std::string& name, const char* mode);

// The file open on the unit, or nullptr.
std::FILE* unit_file(int unit);

void close_unit(int unit);
void close_all_units();

}  // namespace vorix
