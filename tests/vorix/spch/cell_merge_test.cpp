// Merging of longitudinal cells: the groups' mean charge, the compaction of
// the node columns with nlong, and the groups cut at cell 1 on a grid shorter
// than NLONG_IN.
#include "vorix/spch/cell_merge.h"

#include <gtest/gtest.h>

#include "vorix/core/contrl.h"
#include "vorix/core/grid.h"
#include "vorix/core/spch.h"
#include "vorix/core/state.h"
#include "vorix/deck/alloc.h"

namespace vorix {
namespace {

// NLONG_IN = 10, 3 rings, one merge entry (first cell, last cell, cells per
// group) stored as the deck reader stores it; the current grid has nlong
// cells with charge 1 + i + 10 j in ring i, cell j, and node fields
// er(k, j) = 100 k + j, ez(k, j) = -(100 k + j)^2 on every column.
void make_grid(int nlong, int first, int last, int per_group, bool linert = false) {
  grid.nrad = 3;
  grid.nlong_in = 10;
  contrl.linert = linert;
  alloc(9);
  if (linert) alloc(10);
  grid.nlong = nlong;
  grid.n_merge = 1;
  contrl.l_merge = true;
  grid.merge_tab(1, 1) = first;
  grid.merge_tab(2, 1) = per_group;
  grid.merge_tab(3, 1) = (last - first + 1) / per_group - 1;
  for (int j = 1; j <= nlong; ++j)
    for (int i = 1; i <= 3; ++i) spch.s_charge(i, j) = 1 + i + 10 * j;
  for (int j = -2; j <= 13; ++j) {
    spch.z_bin(j) = 0.5 * j;
    for (int k = 1; k <= 5; ++k) {
      spch.er(k, j) = 100 * k + j;
      spch.ez(k, j) = -(100.0 * k + j) * (100.0 * k + j);
      if (linert) spch.bfi(k, j) = 3 * (100 * k + j);
    }
  }
}

double charge() {
  double q = 0;
  for (int j = 1; j <= grid.nlong; ++j)
    for (int i = 1; i <= 3; ++i) q += spch.s_charge(i, j);
  return q;
}

// "MERGE_1" = (1, 4, 2) on the full grid: cells 1-2 and 3-4 become two wide
// cells with the mean of their node columns; the other columns move down by 2.
TEST(CellMerge, TwoGroupsOfTwoOnTheFullGrid) {
  make_grid(10, 1, 4, 2, true);
  const double q = charge();
  merge_charge();
  EXPECT_EQ(spch.s_charge(2, 1), (3 + 10 + 3 + 20) / 2.0);
  EXPECT_EQ(spch.s_charge(2, 2), spch.s_charge(2, 1));
  EXPECT_EQ(spch.s_charge(1, 4), (2 + 30 + 2 + 40) / 2.0);
  EXPECT_EQ(spch.s_charge(1, 5), 2 + 50.0);
  EXPECT_TRUE(spch.msk(1) && spch.msk(3) && spch.msk(5));
  EXPECT_FALSE(spch.msk(2) || spch.msk(4));
  EXPECT_EQ(charge(), q);
  merge_nodes();
  EXPECT_EQ(grid.nlong, 8);
  EXPECT_EQ(charge(), q);
  for (int k = 1; k <= 5; ++k) {
    EXPECT_EQ(spch.er(k, 1), 100 * k + 1.5);
    EXPECT_EQ(spch.ez(k, 1), (-(100.0 * k + 1) * (100.0 * k + 1) - (100.0 * k + 2) * (100.0 * k + 2)) / 2);
    EXPECT_EQ(spch.bfi(k, 1), 3 * (100 * k + 1.5));
    EXPECT_EQ(spch.er(k, 2), 100 * k + 3.5);
    for (int o = 3; o <= 11; ++o) EXPECT_EQ(spch.er(k, o), 100 * k + o + 2) << o;
    EXPECT_EQ(spch.er(k, 0), 100 * k);  // columns behind the tail untouched
  }
  EXPECT_EQ(spch.s_charge(1, 1), 2 * (2 + 10 + 2 + 20) / 2.0);
  // The wide cells span the old cells 1-2 and 3-4.
  EXPECT_EQ(spch.z_bin(1), 0.5);
  EXPECT_EQ(spch.z_bin(2), 1.5);
  EXPECT_EQ(spch.z_bin(3), 2.5);
  EXPECT_EQ(spch.z_bin(4), 3.0);
  EXPECT_EQ(spch.z_bin(11), 6.5);  // the last boundary, old column 13
}

// The same table on a grid of 9 cells: it is anchored at the front, so its
// groups start at cells 0 and 2; the first keeps only cell 1, which keeps its
// own node, the second merges cells 2 and 3.  Column 0 stays as it was and
// the whole charge stays on the grid.
TEST(CellMerge, GroupsReachingBelowCellOneAreCut) {
  make_grid(9, 1, 4, 2);
  const double q = charge();
  merge_charge();
  EXPECT_TRUE(spch.msk(1));
  EXPECT_TRUE(spch.msk(2));
  EXPECT_FALSE(spch.msk(3));
  EXPECT_EQ(spch.s_charge(2, 1), 3 + 10.0);
  merge_nodes();
  EXPECT_EQ(grid.nlong, 8);
  EXPECT_EQ(charge(), q);
  for (int k = 1; k <= 5; ++k) {
    EXPECT_EQ(spch.er(k, 0), 100 * k);
    EXPECT_EQ(spch.er(k, 1), 100 * k + 1);
    EXPECT_EQ(spch.er(k, 2), 100 * k + 2.5);
    EXPECT_EQ(spch.er(k, 3), 100 * k + 4);
  }
  // A table wholly below cell 1 of a short grid merges nothing.
  make_grid(3, 1, 4, 2);
  merge_charge();
  merge_nodes();
  EXPECT_EQ(grid.nlong, 3);
  EXPECT_EQ(spch.er(1, 1), 101);
}

// A group of three keeps its middle column unchanged and three times the
// mean charge.
TEST(CellMerge, GroupOfThreeKeepsTheMiddleField) {
  make_grid(10, 4, 9, 3);
  const double q = charge();
  merge_charge();
  merge_nodes();
  EXPECT_EQ(grid.nlong, 6);
  EXPECT_EQ(charge(), q);
  for (int k = 1; k <= 5; ++k) {
    EXPECT_EQ(spch.er(k, 3), 100 * k + 3);
    EXPECT_EQ(spch.er(k, 4), 100 * k + 5);
    EXPECT_EQ(spch.ez(k, 4), -(100.0 * k + 5) * (100.0 * k + 5));
    EXPECT_EQ(spch.er(k, 5), 100 * k + 8);
    EXPECT_EQ(spch.er(k, 6), 100 * k + 10);
  }
  EXPECT_EQ(spch.s_charge(1, 4), 2 + 40 + 2 + 50 + 2 + 60.0);
  EXPECT_EQ(spch.z_bin(4), 2.0);
  EXPECT_EQ(spch.z_bin(5), 3.5);
}

}  // namespace
}  // namespace vorix
