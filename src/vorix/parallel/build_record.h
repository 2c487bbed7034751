// The build record of the parallel programs' banner: revision, build date
// (month-day-year) and time, MPI library and version, operating system and
// processor, separated by a comma and a blank.
#pragma once

#include <string>

namespace vorix {
// "revision, mm-dd-yy hh:mm:ss" from the compiler's date ("Dec 19 2026")
// and time ("18:55:00").
std::string build_record_head(const char* date, const char* time, const char* revision);
}  // namespace vorix
