// Message tags and the one-process exchange.
#include "kalindor/comm/comm.h"

#include <gtest/gtest.h>

#include <string>

#include "untouched.h"

namespace {

// The literal tags hold only if the counters of partners 2 and 3 are zero on entry.
TEST(Msgtag, CountsPerPartnerAndWrapsAt32767) {
  EXPECT_EQ(kalindor::msgtag(2), 1);
  EXPECT_EQ(kalindor::msgtag(2), 2);
  EXPECT_EQ(kalindor::msgtag(3), 1);
  kalindor::cmpcom.mcount[2] = 32765;
  // Tags stay below 32767: 32765 steps to 32766, and the next step gives 0, not 32767.
  EXPECT_EQ(kalindor::msgtag(2), 32766);
  EXPECT_EQ(kalindor::msgtag(2), 0);
  EXPECT_EQ(kalindor::msgtag(2), 1);
}

TEST(OneProcess, IsTheMasterAndExchangesNothing) {
  int argc = 0;
  char** argv = nullptr;
  // Starting values differ from the expected results, so the checks prove that cmpbeg and cmpinf
  // wrote them.
  int error = -1;
  kalindor::cmpbeg(argc, argv, error);
  EXPECT_EQ(error, 0);
  bool master = false;
  int iproc = 0;
  int nproc = 0;
  kalindor::cmpinf(master, iproc, nproc);
  EXPECT_TRUE(master);
  EXPECT_EQ(iproc, 1);
  EXPECT_EQ(nproc, 1);
  std::string text = "unchanged";
  kalindor::sencmd("tracker");
  // With no partner this must return without waiting for a message.
  kalindor::reccmd(text);
  kalindor::cmphsk();
  EXPECT_EQ(text, "unchanged");
  EXPECT_EQ(kalindor::cmpcom.mcount[2], 0);
  kalindor::cmpend();
}

TEST(OneProcess, CollectivesAndTransfersLeaveTheirArguments) {
  kalindor::testing::expect_every_routine_leaves_its_arguments();
}

TEST(OneProcess, Limits) {
  EXPECT_EQ(kalindor::maxprt(), 2001000);
  EXPECT_EQ(kalindor::maxgre(), 50000);
}

}  // namespace
