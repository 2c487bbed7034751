// Stand-ins until the plasma cavities and lenses are built: a deck with one
// stops at its size probe or set-up with a message naming the element kind.
#include "vorix/fields/plasma.h"

#include <cstdio>

#include "fortio/format.h"
#include "vorix/core/stop.h"
#include "vorix/fields/cavity.h"
#include "vorix/parallel/parallel.h"

namespace vorix {

void get_plas_size(const std::string& name, int&, int&, int&) {
  if (is_master())
    fortio::write(stdout, "(/,10X,A,A,/,10X,A,/,10X,'Program stops',/)", "Set-up of cavities: a0 map ", name,
                  "plasma cavities are not available in this version");
  exit_prog();
}

void setup_plasma(int i) { cavity_kind_not_available("plasma cavities", i); }

void plasma_field(double, double, double, double&, double&, double&, double&, double&, double&, double,
                  int& ic, int) {
  ic = 0;
}

void setup_plasma_lens(int i) { cavity_kind_not_available("plasma lenses", i); }

void plasma_lens_field(double, double, double, double& ex, double& ey, double& ez, double& bx, double& by,
                       double& bz, double, int) {
  ex = ey = ez = bx = by = bz = 0;
}

}  // namespace vorix
