// RF cavities, travelling-wave structures, field maps and plasma fields of &CAVITY.
#pragma once

namespace vorix {

// Sets up cavity j of &CAVITY from its entry and reads its field table.
void reade(int& j);

}  // namespace vorix
