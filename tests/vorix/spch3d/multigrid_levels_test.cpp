// The level hierarchy: line selection on equidistant and stretched grids,
// the level counts, and the matrices of the coarser levels.
#include "vorix/spch3d/multigrid_levels.h"

#include <gtest/gtest.h>

#include "mg_grids.h"
#include "vorix/core/state.h"

namespace vorix {
namespace {

using namespace mgtest;

struct Built {
  int result = -1;
  MgValues mv;
  std::vector<double> dx, dy, dz;
};

Built build(const Grid& g, int solver = 0) {
  Built b;
  const auto n = g.n();
  b.dx.assign(n[0], 0.0), b.dy.assign(n[1], 0.0), b.dz.assign(n[2], 0.0);
  b.result = mg_init(n, g.lines, b.dx, b.dy, b.dz, b.mv, params_of(g.faces, solver), bounds_of(g.faces));
  return b;
}

// The finest-line indices a level keeps in direction d.
std::vector<int> kept(const Built& b, const Grid& g, int level, int d) {
  const auto n = g.n();
  const int off = d == 0 ? 0 : d == 1 ? n[0] : n[0] + n[1];
  std::vector<int> t;
  for (int i = 0; i < n[d]; ++i)
    if (b.mv.level_mask[level][off + i]) t.push_back(i);
  return t;
}

TEST(MgInit, ThirtyThreeEquidistantLinesHalveDownToThree) {
  Grid g;
  g.lines = {equidistant(33, 0, 0.1), equidistant(33, 0, 0.1), equidistant(33, 0, 0.1)};
  const Built b = build(g);
  ASSERT_EQ(b.result, 0);
  ASSERT_EQ(b.mv.nlevels, 5);
  const int counts[] = {33, 17, 9, 5, 3};
  for (int L = 0; L < 5; ++L) {
    EXPECT_EQ(b.mv.level_lines[L], (std::array<int, 3>{counts[L], counts[L], counts[L]}));
    // Every 2^L-th line, counted from the middle one.
    for (int d = 0; d < 3; ++d)
      for (int t : kept(b, g, L, d)) EXPECT_EQ(t % (1 << L), 0) << "level " << L;
  }
}

TEST(MgInit, ThreeLinesPerAxisHaveNoCoarserLevel) {
  Grid g;
  g.lines = {equidistant(3, 0, 1), equidistant(3, 0, 1), equidistant(3, 0, 1)};
  EXPECT_EQ(build(g).result, 5);
}

TEST(MgInit, LongZStepsKeepEveryZLineInLevelOne) {
  Grid g;
  g.lines = {equidistant(17, 0, 0.1), equidistant(17, 0, 0.1), equidistant(17, 0, 1.0)};
  const Built b = build(g);
  ASSERT_EQ(b.result, 0);
  EXPECT_EQ(b.mv.level_lines[1], (std::array<int, 3>{9, 9, 17}));
}

TEST(MgInit, SlotsAreFourPerPowerOfTwoOfTheLargestCount) {
  Grid g;
  g.lines = {uneven(65, 0, 0.01, 3), equidistant(9, 0, 0.01), equidistant(9, 0, 0.01)};
  const Built b = build(g);
  EXPECT_EQ(b.mv.maxlevels, 24);
  ASSERT_EQ(b.result, 0);
  EXPECT_LE(b.mv.nlevels, b.mv.maxlevels);
}

// On the tracker's grid (coarse outer lines of twice the step) and a random
// one, every level keeps the first, middle and last line, leaves out no two
// neighbouring lines of the level above, and carries the matrix of its own
// lines.
TEST(MgInit, LevelsKeepTheirFramingLinesAndTheirOwnMatrices) {
  std::vector<Grid> grids(2);
  grids[0].lines = {tracker_lines(32, -1, 0.05), tracker_lines(16, -1, 0.1), tracker_lines(24, -2, 0.2)};
  grids[1].lines = {uneven(21, 0, 0.1, 5), uneven(14, 0, 0.1, 6), uneven(30, 0, 0.1, 7)};
  grids[1].faces = {0, 0, 1, 0, 1, 0};
  for (const Grid& g : grids) {
    const Built b = build(g, 1);
    ASSERT_EQ(b.result, 0);
    ASSERT_GE(b.mv.nlevels, 3);
    const auto n = g.n();
    for (int L = 1; L < b.mv.nlevels; ++L) {
      Grid level;
      level.faces = g.faces;
      for (int d = 0; d < 3; ++d) {
        const std::vector<int> t = kept(b, g, L, d), up = kept(b, g, L - 1, d);
        EXPECT_EQ(static_cast<int>(t.size()), b.mv.level_lines[L][d]);
        EXPECT_EQ(t.front(), 0);
        EXPECT_EQ(t.back(), n[d] - 1);
        EXPECT_TRUE(std::find(t.begin(), t.end(), n[d] / 2) != t.end());
        for (std::size_t p = 0; p + 2 < up.size(); ++p) {
          const bool left_out = std::find(t.begin(), t.end(), up[p + 1]) == t.end();
          if (left_out) {
            EXPECT_TRUE(std::find(t.begin(), t.end(), up[p + 2]) != t.end());
          }
        }
        for (int i : t) level.lines[d].push_back(g.lines[d][i]);
      }
      const Matrix m = level.matrix();
      ASSERT_EQ(b.mv.level_IA[L][m.fr.n], m.IA[m.fr.n]);
      for (int e = 0; e < m.IA[m.fr.n]; ++e) {
        EXPECT_EQ(b.mv.level_JA[L][e], m.JA[e]);
        EXPECT_NEAR(b.mv.level_A[L][e], m.A[e], 1e-12 * std::fabs(m.A[e]));
      }
    }
    // The "MGCG" vectors hold the finest free nodes.
    EXPECT_EQ(static_cast<int>(b.mv.cg_p.size()), g.free().n);
  }
}

}  // namespace
}  // namespace vorix
