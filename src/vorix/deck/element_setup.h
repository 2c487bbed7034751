// Set-up of the beam-line elements after the deck completion: the error
// study and the element groups, the check of the wake files, then element
// kind by element kind (apertures, cavities, lasers, solenoids, quadrupoles,
// dipoles) the count of the entries, the classification of each entry by its
// name, the size probes of its files, the allocation of the kind's arrays
// and the reader of each element; last the step-size zones of the lasers.
#pragma once

namespace vorix {

// Runs after complete_deck in every pass.
void setup_elements();

}  // namespace vorix
