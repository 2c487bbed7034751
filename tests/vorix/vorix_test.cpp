// Every vorix unit test starts from the program-start state in its own
// scratch folder under the build tree.
#include "../support/test_scratch.h"
#include "vorix/core/state.h"

namespace {
[[maybe_unused]] const bool installed = test_scratch::install(VORIX_TEST_SCRATCH, vorix::reset_state);
}  // namespace
