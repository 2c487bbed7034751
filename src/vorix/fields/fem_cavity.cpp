// Stand-in until the finite-element cavities are built: a deck with such a
// cavity stops at its size probe with a message naming the element kind.
#include "vorix/fields/fem_cavity.h"

#include <cstdio>

#include "fortio/format.h"
#include "vorix/core/stop.h"
#include "vorix/fields/cavity.h"
#include "vorix/parallel/parallel.h"

namespace vorix {

void get_fem_size(const std::string& name, int&, int&, int&) {
  if (is_master())
    fortio::write(stdout, "(/,10X,A,A,/,10X,A,/,10X,'Program stops',/)", "Set-up of cavities: ", name,
                  "finite-element cavities are not available in this version");
  exit_prog();
}

void setup_fem(int ic) { cavity_kind_not_available("finite-element cavities", ic); }

void fem_field(double, double, double, double& ex, double& ey, double& ez, double& bx, double& by,
               double& bz, double, int) {
  ex = ey = ez = bx = by = bz = 0;
}

}  // namespace vorix
