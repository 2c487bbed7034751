// Stand-in until the quadrupoles are built: a deck that switches them on stops here
// with a message naming the element kind.
#include "vorix/fields/quadrupole.h"

#include "fortio/format.h"
#include "vorix/parallel/parallel.h"
#include "vorix/core/stop.h"

namespace vorix {

void readq(int& j) {
  if (is_master())
    fortio::write(stdout, "(/,10X,A,I4,A,/,10X,'Program stops',/)", "Set-up of quadrupoles: element", j,
                  " cannot be set up, quadrupoles are not available in this version");
  exit_prog();
}

// No quadrupole is set up yet: the point lies in none.
void getq(double, double, double, double& bx, double& by, double& bz, int& j) {
  j = 0;
  bx = by = bz = 0;
}

}  // namespace vorix
