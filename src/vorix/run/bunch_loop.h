// The time-step loop that tracks the whole bunch over the checkpoints.
#pragma once

namespace vorix {
// Tracks the bunch from its start to the last checkpoint.
void trackall();
}  // namespace vorix
