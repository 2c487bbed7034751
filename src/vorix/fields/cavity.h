// RF cavities, travelling-wave structures, field maps and plasma fields of &CAVITY.
#pragma once

#include "vorix/core/state.h"

namespace vorix {

// Sets up cavity j of &CAVITY from its entry and reads its field table.
void reade(int& j);

// Summed field of the RF cavities, travelling-wave and tapered structures,
// field maps and plasma fields at (x, y, z) [m] and time t [ns]: E [V/m] and
// c*B [V/m]; j is the number of the cavity whose field region holds the
// point, 0 when there is none.  istage is the Runge-Kutta stage 1 to 4,
// passed on to the plasma field; callers outside the integrator leave it at 1.
void getem(double x, double y, double z, double& ex, double& ey, double& ez, double& bx,
           double& by, double& bz, double t, int& j, int istage = 1);

// Test hook while the cavity fields are not built: a field that a test
// installs (for example a gap with Ez = E0 cos(omega t + PHI(j))) and that
// getem then returns, with j the cavity it reports.  Unset, getem returns no
// field.
struct CavityStandIn {
  void (*field)(double x, double y, double z, double& ex, double& ey, double& ez, double& bx,
                double& by, double& bz, double t, int& j) = nullptr;
};
VORIX_BLOCK(CavityStandIn, cavity_stand_in)

}  // namespace vorix
