// One read of the input deck: defaults, the namelist groups, their
// completion, the element set-up and the checkpoint table.
#pragma once

namespace vorix {
void read_parameters();
}  // namespace vorix
