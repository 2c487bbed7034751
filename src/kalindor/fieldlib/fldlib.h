// The field library of retarded fields: settings, state and entry point.
#pragma once

#include <string>
#include <string_view>

#include "kalindor/driver/state.h"

namespace kalindor {

// The library's settings as finit stores them.  Today the library keeps the
// limits of the reference path that setpth hands it.
struct Fldcom {
  double rintmi = 0;  // "Rintmi": small distance scale (m)
  double rintma = 0;  // "Rintma": source range searched before "Slow" (m)
  double slow = 0;    // "Slow": first path coordinate of the reference path (m)
  double shigh = 0;   // "Shigh": last path coordinate (m)
  double sstpma = 0;  // "sstpma": scan step of the path's point table (m)
  double relacc = 0;  // "relacc": relative accuracy
};
KALINDOR_BLOCK(Fldcom, fldcom)

// One setting of the library by name (trailing blanks ignored).
void finit(std::string_view name, double value);

// Version record of the library: count = 1; for index 1 the record line
// (80 characters), else 80 blanks.
void fldver(std::string& line, int index, int& count);

}  // namespace kalindor
