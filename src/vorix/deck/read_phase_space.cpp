// For now the particle file is not read: read_phase_space only leaves space
// charge switched off, as a read of the particle file does.  The reader of
// particle_file.h takes this routine's place.
#include "vorix/core/contrl.h"
#include "vorix/deck/particle_file.h"

namespace vorix {
void read_phase_space(const std::string&) { contrl.l_spch_on = false; }
}  // namespace vorix
