/*
 * Maps a data set to its cavity by searching the global table afresh, then builds the file name.
 */
#include "vorix/fem/solver_files.h"

#include "vorix/core/cavity.h"

namespace vorix {

std::string fem_suffix(const std::string& file_efield) {
  const auto dot = file_efield.find('.');
  if (dot == std::string::npos) return std::string();
  const std::string s = file_efield.substr(dot + 1);
  // Without a blank, npos keeps the whole rest; "FEM.a.b x" gives "a.b".
  return s.substr(0, s.find(' '));
}

int fem_cavity_number(int jf) {
  const Cavity& c = cavity;
  for (int ic = 1; ic <= static_cast<int>(c.fem_index.ubound(1)); ++ic)
    if (c.l_fem(ic) && c.fem_index(ic) == jf) return ic;
  return 0;
}

std::string fem_solver_file(int jf) {
  const int ic = fem_cavity_number(jf);
  // Cavities count from 1, so 0 leaves the bare "FEMOUT.".
  return "FEMOUT." + (ic > 0 ? fem_suffix(cavity.file_efield(ic)) : std::string());
}

}  // namespace vorix
