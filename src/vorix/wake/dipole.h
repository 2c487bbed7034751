// Dipole wakes ("DIPOLE_METHOD_F", "DIPOLE_METHOD_P"): the transverse kicks
// from the bunch's dipole-moment densities and the longitudinal kick of a
// particle's own offset.  Same arguments as monopole_wake_z; l_full selects
// the full model.
#pragma once

#include <string>
#include <vector>

#include "fortio/array.h"
#include "vorix/core/constants.h"

namespace vorix {

// The kicks (-HXI, -HYI, -x HXZ - y HYZ) of every row of ypw inside the
// bunch's z range, (0, 0, 0) outside it.  l_full: three-line header (N0, N1;
// R, L; C and a spare value) with two tables; else one line (N1 and a spare
// value) and one table.  Writes the test file (grid position, the three
// moment columns, the four kick parts) unless it is "undefined".
void dipole_wake_z(double a, double b, int nequi, const fortio::Array<double, 2>& lambda,
                   const std::string& filename, fortio::Array<double, 2>& ypw, int n_part, int n,
                   const std::string& testfile, bool l_full);

// The analytic parts of a full-model wake, shared by the dipole and the
// Taylor wakes.  tw0, tw1, tw2 hold the sampled tables over the distances
// iw1..iw2 (element m - iw1).  Adds R c / delta at m = 0 and the capacitive
// step 1/C (half at m = 0) to tw0, L c / delta at m = 0 to tw1, scales tw1 by
// -c; with `transverse`, takes tw1 and the running integrals of the
// resistive and capacitive terms off tw2.
void add_wake_terms(std::vector<double>& tw0, std::vector<double>& tw1, std::vector<double>& tw2, int iw1,
                    int iw2, double delta, double r, double l, double c, bool transverse);

// The z-derivative (centred differences, 0 at both ends) of column col of
// lambda (grid indices 1..nequi) into the same column of dlambda.
void derive_column(const fortio::Array<double, 2>& lambda, fortio::Array<double, 2>& dlambda, int nequi, int col,
                   double delta);

}  // namespace vorix
