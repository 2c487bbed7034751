// For now a scan has a single step: ini_scan and update_scan do nothing and
// set_scan ends the scan at once by clearing "LSCAN", so a deck that asks for
// a scan runs the bunch once.
#include "vorix/study/scan.h"

#include "vorix/core/contrl.h"

namespace vorix {
void ini_scan() {}
void set_scan() { contrl.lscan = false; }
void update_scan() {}
}  // namespace vorix
