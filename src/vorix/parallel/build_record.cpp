/*
 * Rewrites the compiler's month name, day and year as a numeric date and puts the revision in
 * front.
 */
#include "vorix/parallel/build_record.h"

#include <cstdio>
#include <cstring>

namespace vorix {

std::string build_record_head(const char* date, const char* time, const char* revision) {
  static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  int month = 0;
  for (int m = 0; m < 12; ++m)
    if (std::strncmp(date, months + 3 * m, 3) == 0) month = m + 1;
  int day = 0;
  int year = 0;
  // %d skips leading blanks, so a blank-padded day such as " 5" gives 5.
  std::sscanf(date + 3, "%d %d", &day, &year);
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%02d %.8s", month, day, year % 100, time);
  return std::string(revision) + ", " + text;
}

}  // namespace vorix
