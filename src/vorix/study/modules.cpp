// For now no element group is applied: every routine returns at once.
#include "vorix/study/modules.h"

namespace vorix {
void ini_mod() {}
void set_mod_ante() {}
void set_mod_post() {}
}  // namespace vorix
