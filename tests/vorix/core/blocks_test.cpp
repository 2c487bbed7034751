#include <gtest/gtest.h>

#include "vorix/core/bunch.h"
#include "vorix/core/contrl.h"
#include "vorix/core/fnames.h"
#include "vorix/core/input.h"
#include "vorix/core/steer.h"
#include "vorix/core/zdump.h"

namespace {

// reset_state() must bring every deck block back to its program-start state:
// zero, false and blank text, whatever a previous run left there.
TEST(DeckBlocks, ResetRestoresProgramStart) {
  vorix::input.h_max = 0.5;
  vorix::input.h_zone(3, 499) = 2.0;
  vorix::input.n_real = 10;
  vorix::contrl.l_quit = true;
  vorix::contrl.melange = 3;
  vorix::bunch.debunch = 1.5;
  vorix::fnames.distribution = "beam.ini";
  vorix::steer.stat(2, -100) = true;
  vorix::zdump.screen(500) = 1.0;
  vorix::zdump.n_check = 7;

  vorix::reset_state();

  EXPECT_EQ(vorix::input.h_max, 0.0);
  EXPECT_EQ(vorix::input.h_zone(3, 499), 0.0);
  EXPECT_EQ(vorix::input.n_real, 0);
  EXPECT_FALSE(vorix::contrl.l_quit);
  EXPECT_EQ(vorix::contrl.melange, 0);
  EXPECT_EQ(vorix::bunch.debunch, 0.0);
  EXPECT_EQ(vorix::fnames.distribution, std::string(150, ' '));
  EXPECT_EQ(vorix::fnames.run_text, std::string(20, ' '));
  EXPECT_FALSE(vorix::steer.stat(2, -100));
  EXPECT_EQ(vorix::zdump.screen(500), 0.0);
  EXPECT_EQ(vorix::zdump.n_check, 0);
}

}  // namespace
