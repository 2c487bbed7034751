// The curved cathode: its contour and the ring-charge system that models it.
#pragma once

namespace vorix {

// Reads the contour "CATHODE_CONTOUR" into curve_cath and prepares the
// ring-charge system of the curved cathode.
void ini_curvcath();

}  // namespace vorix
