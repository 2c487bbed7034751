#include "kalindor/forces/subbunch.h"

#include "kalindor/driver/fileio.h"

namespace kalindor {

// The sub-bunch methods are not built yet: the forces layer refuses them, and
// an evaluation that still asks for one fails instead of giving zero forces.
void force2(fortio::Array<double, 2>&, fortio::Array<int, 2>&, double, fortio::Array<double, 2>&, int& err) {
  fimsg("force method csr_p_to_p is not available in this version");
  err = 1;
  fimsg("error in force2");
}

void force3(fortio::Array<double, 2>&, fortio::Array<int, 2>&, double, fortio::Array<double, 2>&, int& err) {
  fimsg("force methods csr_p_to_m, csr_g_to_p, csr_g_to_m are not available in this version");
  err = 1;
  fimsg("error in force3");
}

}  // namespace kalindor
