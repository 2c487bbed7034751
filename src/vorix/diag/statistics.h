// Particle statistics of the store after the bunch tracking.
#pragma once

namespace vorix {
// Prints the counts of the store by status code and by species.
void statistics();
}  // namespace vorix
