// Monopole wakes: the longitudinal wake potential of the bunch on itself.
#pragma once

#include <string>

#include "fortio/array.h"

namespace vorix {

// The wake potential W [V] at every row of ypw, handed back as the kick
// (0, 0, W); rows outside the bunch's z' range get (0, 0, 0).  l_full: the
// full model (three-line header, table 0 convolved with the line density,
// table 1 with its derivative, resistive R, inductive L and capacitive C
// terms), giving W = -(their sum); else the short model (one-line header,
// one table), W = +delta sum lambda w0.  Writes the test file (grid position,
// line density, W) unless it is "undefined".
void monopole_wake_z(double a, double b, int nequi, const fortio::Array<double, 2>& lambda,
                     const std::string& filename, fortio::Array<double, 2>& ypw, int n_part, int n,
                     const std::string& testfile, bool l_full);

}  // namespace vorix
