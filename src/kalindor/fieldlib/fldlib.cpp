#include "kalindor/fieldlib/fldlib.h"

namespace kalindor {

void finit(std::string_view name, double value) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  auto& f = fldcom;
  if (name == "Rintmi" || name == "rintmi")
    f.rintmi = value;
  else if (name == "Rintma" || name == "rintma")
    f.rintma = value;
  else if (name == "Slow" || name == "slow")
    f.slow = value;
  else if (name == "Shigh" || name == "shigh")
    f.shigh = value;
  else if (name == "sstpma")
    f.sstpma = value;
  else if (name == "relacc")
    f.relacc = value;
  // The kernels' settings have no effect until the library evaluates fields.
}

void fldver(std::string& line, int index, int& count) {
  count = 1;
  line.clear();
  if (index == 1) line = "fld_version = fld3f3_13_no_wint2  from 17.03.05";
  line.resize(80, ' ');
}

}  // namespace kalindor
