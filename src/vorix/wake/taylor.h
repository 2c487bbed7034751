// Taylor-expanded wakes ("TAYLOR_METHOD_F"): the kicks of a second-order
// expansion of the longitudinal wake in the source offsets (x0, y0) and the
// test offsets (x, y).  Same arguments as monopole_wake_z without the model
// flag.
#pragma once

#include <string>

#include "fortio/array.h"

namespace vorix {

// The file: a header (NK and a spare value), then NK components, each of the
// full shape of the monopole and dipole files with the component code as the
// fourth value (N0, N1; R, L; C, code) and its two tables.  A component of
// code 10 a + b carries h(s) of the term f h qa qb (q0 = 1, q1 = x0, q2 = y0,
// q3 = x, q4 = y; f = 2 for the mixed terms; code 33 h (x^2 - y^2)).  Each
// row of ypw inside the bunch's z range gets the kick
//   (-(HX1 + HX2 x + HX3 y), -(HY1 + HY2 x + HY3 y),
//    -(HZ1 + HZ2 x + HZ3 y + HZ4 x y + HZ5 (x^2 - y^2))),
// the others (0, 0, 0).  A code outside the accepted list is skipped, and a
// second component of code 33 or 34 replaces the first; both with a warning
// at the first kick of that wake in the run.  The test file (grid position,
// line density, z kick of the component) shows the last code-0 component.
void taylor_wake_f(double a, double b, int nequi, const fortio::Array<double, 2>& lambda,
                   const std::string& filename, fortio::Array<double, 2>& ypw, int n_part, int n,
                   const std::string& testfile);

}  // namespace vorix
