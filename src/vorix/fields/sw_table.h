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

// Reads the records of z [m] and a value of the table file of cavity ic
// into columns 1 and 2 of its rows, z moved by "C_POS"; returns the number
// of rows.  Of a run of records with equal z the first stays; a missing
// file, a record that cannot be read, a z below the one before, or more rows
// than the table and the scratch buffer hold stop the run, naming the file
// and the record.
int read_field_table(int ic);

// Derivative of column `from` into column `to` of the table of cavity ic
// over its n rows: interval slopes, each end slope from the least-squares
// parabola through the four nearest slopes, the mean of the two slopes at
// every point.  temp_buf(0 .. n) is the scratch space.
void table_derivative(int ic, int n, int from, int to);

// "C_SMOOTH"(ic) passes over column 2 of the n rows of cavity ic: every
// interior value becomes the value at its z of the line through its two
// neighbours, all from the values before the pass; the end values stay.
void smooth_table(int ic, int n);

// Row of the value of largest magnitude in column 2 of the n rows of cavity
// ic; the first of equal magnitudes wins.
int peak_row(int ic, int n);

// Stops the run with the framed message naming the file of cavity ic when
// its table has fewer than the five rows that the end-slope fits need.
void require_five_points(int ic, int n);

}  // namespace vorix
