// Phasing of the RF cavities and the phase scan.
#pragma once

namespace vorix {
// Phases the cavities (mode 1) or scans their phase (modes 2 and 3) with
// n_phi points from phi_lo to phi_hi [rad].
void phas_scan(double phi_lo, double phi_hi, int n_phi, int mode);
}  // namespace vorix
