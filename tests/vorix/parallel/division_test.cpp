// Division of particles and cells, computed as each rank of a job would
// (the division is local: the rank and size are set by hand).
#include <gtest/gtest.h>

#include <vector>

#include "vorix/parallel/division.h"
#include "vorix/parallel/parallel.h"

namespace vorix {
namespace {

// Plays rank `rank` of an np-process job; puts the one-process state back.
class AsRank {
 public:
  AsRank(int rank, int np) {
    x_parallel.my_rank = rank;
    x_parallel.n_procs = np;
  }
  ~AsRank() { x_parallel = XParallel{}; }
};

TEST(ParPartition, BlocksAndDisplacements) {
  struct Case {
    int n, np, m;
    std::vector<int> counts, displs;
  };
  const Case cases[] = {
      {10, 4, 1, {3, 3, 2, 2}, {0, 3, 6, 8}},
      {2, 4, 1, {1, 1, 0, 0}, {0, 1, 0, 0}},
      {5, 2, 2, {6, 4}, {0, 6}},
      {0, 3, 1, {0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<int> counts(c.counts.size(), -1), displs(c.displs.size(), -1);
    par_partition(counts.data(), displs.data(), c.n, c.np, c.m);
    EXPECT_EQ(counts, c.counts) << c.n << " on " << c.np;
    EXPECT_EQ(displs, c.displs) << c.n << " on " << c.np;
  }
  int untouched[2] = {7, 7};
  par_partition(untouched, untouched, 5, 0, 1);
  EXPECT_EQ(untouched[0], 7);
}

TEST(ParGridPartition, EmptyPartsKeepTheRunningOffset) {
  AsRank r(0, 4);
  std::vector<int> counts(4, -1), displs(4, -1);
  par_grid_partition(counts.data(), displs.data(), 1, 1, 2);
  EXPECT_EQ(counts, (std::vector<int>{1, 1, 0, 0}));
  EXPECT_EQ(displs, (std::vector<int>{0, 1, 2, 2}));
}

// The own block of each rank: first and last column.
std::vector<std::pair<int, int>> blocks(int n, int np) {
  std::vector<std::pair<int, int>> b;
  for (int rank = 0; rank < np; ++rank) {
    AsRank r(rank, np);
    par_set_divided(true);
    par_particle_slice(n);
    b.emplace_back(x_parallel.i_first, x_parallel.i_last);
  }
  return b;
}

TEST(ParParticleSlice, SmallBunchesAreSplitColumnByColumn) {
  EXPECT_EQ(blocks(7, 3), (std::vector<std::pair<int, int>>{{0, 2}, {3, 4}, {5, 6}}));
  EXPECT_EQ(blocks(2, 4), (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {0, -1}, {0, -1}}));
}

TEST(ParParticleSlice, LargeBunchesAreSplitInWholeChunks) {
  const int n = 100000;
  const int chunk = par_chunk_size(n);
  EXPECT_EQ(chunk, 512);  // the power of two that makes 128 to 256 chunks
  const auto b = blocks(n, 8);
  int next = 0, smallest = n, largest = 0;
  for (const auto& [first, last] : b) {
    EXPECT_EQ(first, next);
    EXPECT_EQ(first % chunk, 0);
    next = last + 1;
    const int chunks = (last - first + chunk) / chunk;  // the store's last chunk is short
    smallest = std::min(smallest, chunks);
    largest = std::max(largest, chunks);
  }
  EXPECT_EQ(next, n);
  EXPECT_LE(largest - smallest, 1);
}

TEST(ParParticleSlice, ReplicatedModeWorksOnTheWholeStore) {
  AsRank r(2, 4);
  par_set_divided(false);
  par_particle_slice(10);
  EXPECT_EQ(x_parallel.i_first, 0);
  EXPECT_EQ(x_parallel.i_last, 9);
  EXPECT_EQ(x_parallel.p_counts, (std::vector<int>{3, 3, 2, 2}));
}

TEST(ParCellIterator, EachRankGetsItsCellsAndRestarts) {
  const std::vector<std::vector<std::array<int, 3>>> expected = {
      {{1, 1, 1}, {2, 1, 1}}, {{1, 2, 1}}, {{2, 2, 1}}};
  for (int rank = 0; rank < 3; ++rank) {
    AsRank r(rank, 3);
    CellIterator it;
    par_cell_range(it, 2, 2, 1);
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<std::array<int, 3>> cells;
      int i, j, k;
      while (par_next_cell(it, i, j, k)) cells.push_back({i, j, k});
      EXPECT_EQ(cells, expected[static_cast<std::size_t>(rank)]) << "rank " << rank << " pass " << pass;
    }
  }
  AsRank r(4, 5);  // more processes than cells
  CellIterator it;
  par_cell_range(it, 2, 2, 1);
  int i, j, k;
  EXPECT_FALSE(par_next_cell(it, i, j, k));
}

}  // namespace
}  // namespace vorix
