// Stand-in until the dipoles are built: a deck that switches them on stops here
// with a message naming the element kind.
#include "vorix/fields/dipole.h"

#include "fortio/format.h"
#include "vorix/parallel/parallel.h"
#include "vorix/core/stop.h"

namespace vorix {

void readd(int& j) {
  if (is_master())
    fortio::write(stdout, "(/,10X,A,I4,A,/,10X,'Program stops',/)", "Set-up of dipoles: element", j,
                  " cannot be set up, dipoles are not available in this version");
  exit_prog();
}

// No dipole is set up yet: the point lies in none.
void getd(double, double, double, double& bx, double& by, double& bz, int& j, int) {
  j = 0;
  bx = by = bz = 0;
}

}  // namespace vorix
