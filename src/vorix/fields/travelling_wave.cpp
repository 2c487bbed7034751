// Stand-ins until the travelling-wave and tapered structures are built: a
// deck with one stops at its set-up with a message naming the element kind.
#include "vorix/fields/travelling_wave.h"

#include "vorix/fields/cavity.h"

namespace vorix {

void setup_tws(int i) { cavity_kind_not_available("travelling-wave structures", i); }

void traveling_wave(double, double, double, double& ex, double& ey, double& ez, double& bx, double& by,
                    double& bz, double, int) {
  ex = ey = ez = bx = by = bz = 0;
}

void setup_taper(int i) { cavity_kind_not_available("tapered structures", i); }

void tapered_structure(double, double, double, double& ex, double& ey, double& ez, double& bx, double& by,
                       double& bz, double, int) {
  ex = ey = ez = bx = by = bz = 0;
}

}  // namespace vorix
