/*
 * Checks how an array with a lower and an upper bound per dimension maps its indices to contiguous
 * storage, including empty and negative ranges.
 */
#include "fortio/array.h"

#include <gtest/gtest.h>

TEST(Array, ExplicitLowerBoundsFirstIndexFastest) {
  fortio::Array<double, 2> a({1, 3}, {0, 1});
  EXPECT_EQ(a.size(), 6u);
  EXPECT_EQ(a.lbound(1), 1);
  EXPECT_EQ(a.ubound(2), 1);
  a(2, 0) = 5;
  a(1, 1) = 7;
  EXPECT_EQ(a.data()[1], 5);  // (2,0) is the second stored element
  EXPECT_EQ(a.data()[3], 7);  // (1,1) starts the second column
}

TEST(Array, UpperBelowLowerIsEmpty) {
  // The extent is upper - lower + 1, here -3 + 2 + 1 = 0.
  fortio::Array<int, 1> a({-2, -3});
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(a.extent(1), 0);
  EXPECT_TRUE(a.allocated());
}

TEST(Array, NegativeLowerBound) {
  // The extents are 8, 2 and 1, so the lowest indices land at offset 0 and the highest at 15.
  fortio::Array<int, 3> a({-2, 5}, {1, 2}, {0, 0});
  a(-2, 1, 0) = 1;
  a(5, 2, 0) = 2;
  EXPECT_EQ(a.data()[0], 1);
  EXPECT_EQ(a.data()[a.size() - 1], 2);
}

TEST(Array, LogicalElements) {
  fortio::Array<bool, 2> a({-2, 3}, {0, 1});
  a.fill(false);
  a(-2, 1) = true;
  const auto& c = a;
  EXPECT_TRUE(c(-2, 1));
  EXPECT_FALSE(c(-1, 1));
  EXPECT_FALSE(c(-2, 0));
}
