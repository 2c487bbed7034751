// Timed driver: the step of a parameter scan between two runs (the row, the
// deck read's element tables put back, the next value and the
// re-initialisation of a bunch-parameter scan) with the tables of 50
// cavities of 2000 rows, 30 solenoids of 2000 rows and 100 table apertures of
// 500 rows in place.  Reports microseconds per step.  The number of steps can
// be lowered for a quick run: scan_step_bench 100.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "vorix/core/c_aperture.h"
#include "vorix/core/cavity.h"
#include "vorix/core/contrl.h"
#include "vorix/core/fnames.h"
#include "vorix/core/scanning.h"
#include "vorix/core/sol.h"
#include "vorix/study/scan.h"

int main(int argc, char** argv) {
  using namespace vorix;
  const int steps = argc > 1 ? std::max(2, std::atoi(argv[1])) : 2000;
  cavity.field_table.allocate(fortio::Bounds{1, 2000}, fortio::Bounds{1, 5}, fortio::Bounds{1, 50});
  sol.s_bfield.allocate(fortio::Bounds{1, 2000}, fortio::Bounds{1, 5}, fortio::Bounds{1, 30});
  c_aperture.ap_tab.allocate(fortio::Bounds{1, 500}, fortio::Bounds{1, 2}, fortio::Bounds{1, 100});
  contrl.lscan = true;
  fnames.base_name = std::string("scan_bench") + std::string(140, ' ');
  scanning.scan_para = "XOFF" + std::string(36, ' ');
  for (int i = 1; i <= 10; ++i) scanning.fom(i) = "?" + std::string(39, ' ');
  scanning.s_min = 0;
  scanning.s_max = 1;
  scanning.s_numb = steps + 1;
  // The set-up and the step lines go to /dev/null: only the timing is shown.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  ini_scan();
  const auto t0 = std::chrono::steady_clock::now();
  for (int k = 0; k < steps && contrl.lscan; ++k) set_scan();
  const auto t1 = std::chrono::steady_clock::now();
  std::remove("scan_bench.lab.000");
  const double us = std::chrono::duration<double, std::micro>(t1 - t0).count() / steps;
  std::fprintf(stderr, "scan step (tables put back, value, re-initialisation): %.1f us per step over %d steps\n", us,
               steps);
  return 0;
}
