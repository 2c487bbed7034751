// The curved cathode: its contour and the ring-charge system that models it.
#pragma once

namespace vorix {

// Reads the contour "CATHODE_CONTOUR" into curve_cath and prepares the
// ring-charge system of the curved cathode.
void ini_curvcath();

// Once per ring-grid computation with "L_CURVED_CATHODE": corrects er and ez
// of the grid for the field of the curved cathode's ring charges.
void correct_cathode();

}  // namespace vorix
