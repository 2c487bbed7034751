// For now no cavity is phased: there are no cavities yet, so phas_scan
// returns at once.
#include "vorix/run/phasing.h"

namespace vorix {
void phas_scan(double, double, int, int) {}
}  // namespace vorix
