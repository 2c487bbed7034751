// Not built yet: the binned charge stays as binned.
#include "vorix/spch/cell_merge.h"

namespace vorix {

void merge_charge() {}

}  // namespace vorix
