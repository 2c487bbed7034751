#include "vorix/fem/solver_files.h"

#include "vorix/core/cavity.h"

namespace vorix {

std::string fem_suffix(const std::string& file_efield) {
  const auto dot = file_efield.find('.');
  if (dot == std::string::npos) return std::string();
  const std::string s = file_efield.substr(dot + 1);
  return s.substr(0, s.find(' '));
}

std::string fem_solver_file(int jf) {
  const Cavity& c = cavity;
  for (long ic = c.fem_index.lbound(1); ic <= c.fem_index.ubound(1); ++ic)
    if (c.l_fem(ic) && c.fem_index(ic) == jf) return "FEMOUT." + fem_suffix(c.file_efield(ic));
  return "FEMOUT.";
}

}  // namespace vorix
