// Parameter scans: one input parameter stepped over its range, one bunch run
// per value, with a result row per run.
#pragma once

namespace vorix {
// Prepares the scan after a deck read with "LSCAN".
void ini_scan();
// Writes the result row of the finished scan step and puts the next scan
// value in place; clears "LSCAN" after the last value.
void set_scan();
// Records the figures of merit at a checkpoint.
void update_scan();
}  // namespace vorix
