// Taylor-expanded wakes ("TAYLOR_METHOD_F"): the kicks of a second-order
// expansion of the longitudinal wake in the source and test offsets.  Same
// arguments as monopole_wake_z without the model flag.  Not built in this
// version: the run stops naming the type.
#pragma once

#include <string>

#include "fortio/array.h"

namespace vorix {

void taylor_wake_f(double a, double b, int nequi, const fortio::Array<double, 2>& lambda,
                   const std::string& filename, fortio::Array<double, 2>& ypw, int n_part, int n,
                   const std::string& testfile);

}  // namespace vorix
