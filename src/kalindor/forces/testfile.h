// The test files of the force methods ("fc1.dat", "fc2.dat"): written under
// the io_path output directory, rewritten at every force evaluation.
#pragma once

#include <cstdio>

#include "fortio/format.h"
#include "kalindor/core/fileio.h"

namespace kalindor {

// Opens the file, lets body write to it (put(v) writes one value a line in
// free format, the FILE* takes formatted rows) and closes it; false when the
// file cannot be opened, written or closed.
template <class F>
bool write_values(const char* name, F&& body) {
  int unit = 0, err = 0;
  fiopou(name, unit, err);
  if (err != 0) return false;
  std::FILE* f = fifile(unit);
  body([f](double v) { std::fputs((fortio::list(v) + "\n").c_str(), f); }, f);
  const bool ok = std::ferror(f) == 0;
  ficlos(unit, err);
  return ok && err == 0;
}

}  // namespace kalindor
