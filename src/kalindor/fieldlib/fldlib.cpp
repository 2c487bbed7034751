#include "kalindor/fieldlib/fldlib.h"

namespace kalindor {

void fldver(std::string& line, int index, int& count) {
  count = 1;
  line.clear();
  if (index == 1) line = "fld_version = fld3f3_13_no_wint2  from 17.03.05";
  line.resize(80, ' ');
}

}  // namespace kalindor
