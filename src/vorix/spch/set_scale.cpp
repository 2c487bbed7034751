// For now the space-charge field is not set up: set_scale prepares no field
// and proposes the largest step.
#include "vorix/spch/set_scale.h"

#include "vorix/core/input.h"

namespace vorix {

void ini_set_scale() { input.h_step = input.h_min; }

void set_scale() { input.h_step = input.h_max; }

}  // namespace vorix
