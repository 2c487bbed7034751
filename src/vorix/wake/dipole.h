// Dipole wakes ("DIPOLE_METHOD_F", "DIPOLE_METHOD_P"): the transverse kicks
// from the bunch's dipole-moment densities and the longitudinal kick of a
// particle's own offset.  Same arguments as monopole_wake_z; l_full selects
// the full model.  Not built in this version: the run stops naming the type.
#pragma once

#include <string>

#include "fortio/array.h"

namespace vorix {

void dipole_wake_z(double a, double b, int nequi, const fortio::Array<double, 2>& lambda,
                   const std::string& filename, fortio::Array<double, 2>& ypw, int n_part, int n,
                   const std::string& testfile, bool l_full);

}  // namespace vorix
