// The wake of the wake benchmarks: a monopole wake of the full model (R, L,
// C and a resonator table of 2000 rows) at the checkpoint z = 0, 100
// Gaussian bins, "WK_SMOOTH" 0.5.
#pragma once

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "vorix/core/wakefield.h"
#include "vorix/core/zdump.h"

namespace bench {

// The resonator table of the wake, written to the temporary folder.
inline std::string wake_file() {
  const std::string name = (std::filesystem::temp_directory_path() / "wake_bench.wak").string();
  if (std::FILE* f = std::fopen(name.c_str(), "w")) {
    std::fprintf(f, "2000 0\n100 1e-9\n1e-12 0\n");
    for (int r = 0; r < 2000; ++r) {
      const double s = r * 10e-3 / 1999;
      std::fprintf(f, "%.17g %.17g\n", s, 2e12 * std::cos(2 * M_PI * 30e9 * s / 299792458.0));
    }
    std::fclose(f);
  }
  return name;
}

// Wake 1 of the table: the monopole wake of wake_file at z = 0, whose
// checkpoint is the one being approached.
inline void monopole_wake() {
  using namespace vorix;
  const std::string file = wake_file();
  Wakefield& wf = wakefield;
  wf.n_wake = 1;
  wf.wk_type(1) = "MONOPOLE_METHOD_F" + std::string(23, ' ');
  wf.wk_filename(1) = file + std::string(150 - file.size(), ' ');
  wf.wk_z(1) = 0;
  wf.wk_check_z(1) = 0;
  wf.wk_n_bin(1) = 100;
  wf.wk_sub(1) = 1;
  wf.wk_ip_method(1) = 2;
  wf.wk_smooth(1) = 0.5;
  zdump.z_check = 0;
}

}  // namespace bench
