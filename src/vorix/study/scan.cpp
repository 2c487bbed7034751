// For now a scan has a single step: ini_scan does nothing and set_scan ends
// the scan at once by clearing "LSCAN", so a deck that asks for a scan runs
// the bunch once.  update_scan keeps the best checkpoint of the window.
#include "vorix/study/scan.h"

#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/scan_mod.h"
#include "vorix/core/scanning.h"
#include "vorix/core/updatescan.h"

namespace vorix {
void ini_scan() {}
void set_scan() { contrl.lscan = false; }

// The bunch position of an update is the centre of the last emittance
// evaluation.  Comparisons are strict, so of equal values the earlier
// checkpoint stays.
void update_scan() {
  Updatescan& u = updatescan;
  const double v = scan_mod.fom_value(1);
  const bool take = u.l_new_run || (scanning.l_min && v < u.fom_best(1)) || (scanning.l_max && v > u.fom_best(1));
  if (!take) return;
  u.l_new_run = false;
  u.z_best = emitt.zmean(1);
  for (int i = 1; i <= 10; ++i) u.fom_best(i) = scan_mod.fom_value(i);
}
}  // namespace vorix
