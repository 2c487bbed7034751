// Not built yet: the ring-grid field is left as it is, and the transition
// never completes here.
#include "vorix/spch/ring_field.h"

namespace vorix {

bool transition_check() { return false; }

void pass_field(int, double, double, double, double) {}

void final_field(double, double) {}

}  // namespace vorix
