// For now no snapshot is written: the particle store does not exist yet.
#include "vorix/diag/phase_space.h"

namespace vorix {
void save_phase_space(const std::string&, bool) {}
}  // namespace vorix
