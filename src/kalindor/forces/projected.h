// The projected CSR kernel.
#pragma once

#include <string>

namespace kalindor {

// Version record of the projected-CSR routines: count = 1; for index 1 the
// record line (80 characters), else 80 blanks.
void prjver(std::string& record, int index, int& count);

}  // namespace kalindor
