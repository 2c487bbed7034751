// The field library of retarded fields: settings, state and entry point.
#pragma once

#include <string>

namespace kalindor {

// Version record of the library: count = 1; for index 1 the record line
// (80 characters), else 80 blanks.
void fldver(std::string& line, int index, int& count);

}  // namespace kalindor
