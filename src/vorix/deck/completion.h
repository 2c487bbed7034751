// Completion of the deck values after the groups are read: the title, the
// output-point limit, the species constants, the checks of the deck values,
// the switches and row formats derived from them, and the set-up of the
// space-charge grids (cylindrical grid with its merge columns and the curved
// cathode, FFT grid, multigrid).
#pragma once

namespace vorix {

// Runs after the deck echo in every pass.  A failed check prints its
// message and stops through exit_prog; warnings add to n_warn, which starts
// at 0 (1 after the "H_MIN" warning).
void complete_deck();

// The cell number of one axis of the FFT grid: at least 4 and a power of two
// (2^k, k the nearest integer to its base-2 logarithm).  True when a number
// of at least 4 had to be changed (the caller warns).
bool fft_cell_number(int& n);

}  // namespace vorix
