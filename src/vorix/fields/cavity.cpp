// Stand-in until the cavities are built: a deck that switches them on stops here
// with a message naming the element kind.
#include "vorix/fields/cavity.h"

#include "fortio/format.h"
#include "vorix/parallel/parallel.h"
#include "vorix/core/stop.h"

namespace vorix {

void reade(int& j) {
  if (is_master())
    fortio::write(stdout, "(/,10X,A,I4,A,/,10X,'Program stops',/)", "Set-up of cavities: element", j,
                  " cannot be set up, cavities are not available in this version");
  exit_prog();
}

// No cavity is set up yet: no point lies in a cavity field, unless a test
// has installed a stand-in field.
void getem(double x, double y, double z, double& ex, double& ey, double& ez, double& bx,
           double& by, double& bz, double t, int& j, int) {
  j = 0;
  ex = ey = ez = bx = by = bz = 0;
  if (cavity_stand_in.field) cavity_stand_in.field(x, y, z, ex, ey, ez, bx, by, bz, t, j);
}

}  // namespace vorix
