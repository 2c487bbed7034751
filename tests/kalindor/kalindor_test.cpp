// Every kalindor unit test starts from the program-start state in its own
// scratch folder under the build tree.
#include "../support/test_scratch.h"
#include "kalindor/core/state.h"

namespace {
[[maybe_unused]] const bool installed = test_scratch::install(KALINDOR_TEST_SCRATCH, kalindor::reset_state);
}  // namespace
