// The checkpoint table of the bunch tracking (block zdump): the positions at
// which the bunch loop writes emittance rows and phase-space snapshots or
// applies a wake kick, and the scale and origin of the four-digit position
// codes in the snapshot file names.
#pragma once

namespace vorix {

// Builds the table from "ZSTART", "ZSTOP", "ZEMIT", "ZPHASE", the screens and
// the wake positions: evenly spaced points, screens and wakes, sorted by
// position (descending with "REVERSE_OUTPUT"), coincident checkpoints merged,
// then the file-name code scale.  The last step of every deck read.  A table
// for which no four-digit code can tell the snapshot positions apart stops the
// run.
void build_checkpoint_table();

}  // namespace vorix
