/*
 * Checks arrays whose bounds are template arguments in lower, upper pairs: their starting values,
 * storage order and comparison by content.
 */
#include "fortio/fixed_array.h"

#include <gtest/gtest.h>

namespace {

TEST(FixedArray, BoundsAndStorageOrder) {
  fortio::FixedArray<int, 1, 2, -100, 100> a;
  EXPECT_EQ(a.lbound(1), 1);
  EXPECT_EQ(a.ubound(1), 2);
  EXPECT_EQ(a.lbound(2), -100);
  EXPECT_EQ(a.ubound(2), 100);
  EXPECT_EQ(a.size(), 2u * 201u);
  for (int v : a) EXPECT_EQ(v, 0);
  a(2, -100) = 5;  // second element in storage: first index runs fastest
  // Offset (1 - 1) + 2 * (-99 + 100) = 2.
  a(1, -99) = 7;   // third element
  EXPECT_EQ(a.data()[1], 5);
  EXPECT_EQ(a.data()[2], 7);
  // Offset 1 + 2 * 200 = 401, the last of 402 elements.
  EXPECT_EQ(decltype(a)::index(2, 100), a.size() - 1);
}

TEST(FixedArray, LogicalTablesAndFillValue) {
  fortio::FixedArray<bool, 0, 500> f;
  f(0) = true;
  f(500) = true;
  EXPECT_TRUE(f(0));
  EXPECT_FALSE(f(250));
  EXPECT_TRUE(f(500));
  fortio::FixedArray<std::string, 1, 3> t(std::string(4, ' '));
  EXPECT_EQ(t(3), "    ");
  auto copy = f;
  EXPECT_EQ(copy, f);
  // Changing the copy must leave f as it was.
  copy(250) = true;
  EXPECT_NE(copy, f);
}

}  // namespace
