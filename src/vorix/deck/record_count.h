// Record count of an input file (field tables, aperture tables, the cathode
// contour, the particle file), taken before its table is allocated.
#pragma once

#include <string>

namespace vorix {

// n = the number of records of the file `name`.  A text file counts its
// lines that hold an item (blank lines, a trailing one too, are not counted);
// an unformatted file (told by its record markers) counts its records, each
// of which must hold a particle record of 72 bytes.  A missing file or an
// unreadable unformatted record stops the run with its report.
void get_size(const std::string& name, int& n);

}  // namespace vorix
