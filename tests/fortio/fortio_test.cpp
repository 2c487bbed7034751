// Every fortio unit test runs in its own scratch folder under the build tree.
#include "../support/test_scratch.h"

namespace {
[[maybe_unused]] const bool installed = test_scratch::install(FORTIO_TEST_SCRATCH, nullptr);
}  // namespace
