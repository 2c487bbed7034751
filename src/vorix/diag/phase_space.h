// Phase-space snapshots of the whole bunch.
#pragma once

#include <string>

namespace vorix {
// Writes a snapshot named by the base name, the four-digit code and the run
// number; ltime for the snapshots taken every "STEP_WIDTH" steps.
void save_phase_space(const std::string& code, bool ltime);
}  // namespace vorix
