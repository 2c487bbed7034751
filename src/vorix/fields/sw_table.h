// On-axis field tables of standing-wave cavities and static fields: the
// two-column file of z and field, read, smoothed, normalised and turned into
// the expansion columns that the field evaluation interpolates.
#pragma once

namespace vorix {

// Reads and prepares the on-axis table of cavity ic into field_table(:, :, ic)
// (z; E0; E1 = -E0'/2; E2 = -(E0'' + k^2 E0)/4; E3 = (E0''' + k^2 E0')/16, the
// last two 0 without "C_HIGHER_ORDER"), sets n_points(ic) and K_WAVE(ic) and
// prints the gradient summary.  Stops on a missing or unreadable file, fewer
// than 5 points and a zero table that is to be scaled to "MAXE".
void setup_standing_wave(int ic);

// Derivative of column `from` into column `to` of the table of cavity ic
// over its n rows: interval slopes, each end slope from the least-squares
// parabola through the four nearest slopes, the mean of the two slopes at
// every point.  temp_buf(0 .. n) is the scratch space.
void table_derivative(int ic, int n, int from, int to);

}  // namespace vorix
