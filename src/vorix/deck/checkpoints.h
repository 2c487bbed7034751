// The checkpoint table of the bunch tracking (block zdump): the positions at
// which the bunch loop writes emittance rows and phase-space snapshots or
// applies a wake kick, and the scale and origin of the four-digit position
// codes in the snapshot file names.
#pragma once

#include "fortio/array.h"

namespace vorix {

// Builds the table from "ZSTART", "ZSTOP", "ZEMIT", "ZPHASE", the screens and
// the wake positions: evenly spaced points, screens and wakes, sorted by
// position (descending with "REVERSE_OUTPUT"), coincident checkpoints merged,
// then the file-name code scale.  The last step of every deck read.  A table
// for which no four-digit code can tell the snapshot positions apart stops the
// run.
void build_checkpoint_table();

// Enters the m checkpoints given by their position [m], kind (1.0 emittance,
// 2.0 phase-space, 3.0 wake), screen number and wake number (0 for none), at
// indices 1..m, into the table of zdump: sorted by position (descending with
// "REVERSE_OUTPUT"), checkpoints closer than zdump.dump_tol merged into the
// first of them with the highest kind, "ZEMIT" set to m, and for every wake
// the checkpoint at which it acts recorded (none for a wake not entered).
void file_checkpoints(int m, const fortio::Array<double, 1>& z, const fortio::Array<double, 1>& kind,
                      const fortio::Array<double, 1>& screen, const fortio::Array<int, 1>& wake);

}  // namespace vorix
