// For now a dipole wake stops the run at its checkpoint.
#include "vorix/wake/dipole.h"

#include "vorix/wake/not_built.h"

namespace vorix {

void dipole_wake_z(double, double, int, const fortio::Array<double, 2>&, const std::string&,
                   fortio::Array<double, 2>&, int, int, const std::string&, bool l_full) {
  wake_type_not_available(l_full ? "DIPOLE_METHOD_F" : "DIPOLE_METHOD_P");
}

}  // namespace vorix
