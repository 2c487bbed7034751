// The phase-space snapshot of the parallel programs: every process writes
// the records of its own block of the store into one shared file, at its
// own place, so that the file is byte for byte the one the serial writer
// (diag/phase_space.h) makes of the same store, text or binary.  Name,
// input-file guard, checkpoint checks, records and log line are the serial
// writer's own.
#pragma once

#include <string>

#include "vorix/diag/phase_space.h"

namespace vorix {

// Collective: every process calls it at the same moment with the same code
// and flag (periodic for the snapshots taken every "STEP_WIDTH" steps).  The
// file is created, or emptied, by all processes together; a failed open,
// write or close on any process stops the run on all of them with the
// serial writer's message.  A reference particle with a status below -7
// gives way to the bunch centre (status -99, one record more).
void par_save_phase_space(const std::string& code, bool periodic);

// Appends one record to the writer of the current par_save_phase_space call
// and writes its buffer when it is full (used only inside that call).
void par_put_particle(const SnapshotRecord& w);

}  // namespace vorix
