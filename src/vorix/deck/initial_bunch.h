// Preparation of the initial bunch after the particle file has been read into
// the store (the tail of read_phase_space): fitting the bunch to the &NEWRUN
// values and its emission order, then the checks against the cathode and the
// apertures, the initial moments and the start-up records.
#pragma once

namespace vorix {

// Shapes the bunch as read to the deck's bunch parameters and fixes its
// timing and emission order.
void prepare_initial_bunch();

// Checks the prepared bunch, prints its initial moments, restores the output
// and secondary-emission switches the reading had switched off, and frees the
// reader's work lists.
void check_initial_bunch();

}  // namespace vorix
