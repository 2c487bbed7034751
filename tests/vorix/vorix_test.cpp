// Every vorix unit test starts from the program-start state in its own
// scratch folder under the build tree.
#include "../support/test_scratch.h"
#include "vorix/core/state.h"

namespace {
[[maybe_unused]] const bool installed = test_scratch::install(VORIX_TEST_SCRATCH, vorix::reset_state);
}  // namespace

// The frame itself: a test that leaves the working directory elsewhere, or a
// block changed, does not reach the test after it when the program runs
// whole (the second of each pair checks what the first left).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vorix/core/contrl.h"

namespace vorix {
namespace {

TEST(TestFrame, ATestMayLeaveTheDirectoryAndABlockChanged) {
  std::ofstream("left_behind.txt") << "x";
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  contrl.l_quit = true;
}

TEST(TestFrame, TheNextTestStartsInAnEmptyFolderOfItsOwnWithTheStartState) {
  const std::filesystem::path here = std::filesystem::current_path();
  EXPECT_EQ(here, test_scratch::folder());
  EXPECT_EQ(here.parent_path(), std::filesystem::path(VORIX_TEST_SCRATCH));
  EXPECT_TRUE(std::filesystem::is_empty(here));
  EXPECT_FALSE(contrl.l_quit);
}

}  // namespace
}  // namespace vorix
