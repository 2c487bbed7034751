// Restrictions and interpolation between a fine level and a coarser one.
#include "vorix/spch3d/multigrid_transfer.h"

#include <gtest/gtest.h>

#include "mg_grids.h"
#include "vorix/core/state.h"

namespace vorix {
namespace {

using namespace mgtest;

// A fine level equal to the finest grid and a coarse level that leaves out
// the odd lines of the directions flagged in `coarsen`.
struct Pair {
  Grid g;
  // n counts the lines per axis on the fine level and nc those left on the coarse one; n must be
  // declared ahead of the masks because the constructor body reads it to fill them.
  std::array<int, 3> n{}, nc{};
  std::vector<int> mask_f, mask_c;
  Pair(const Grid& grid, std::array<bool, 3> coarsen) : g(grid), n(grid.n()) {
    for (int d = 0; d < 3; ++d) {
      nc[d] = 0;
      for (int i = 0; i < n[d]; ++i) {
        // The last line stays even where its index is odd, so both ends of the axis survive: 4
        // lines keep 0, 2 and 3, while 9 lines keep 0, 2, 4, 6 and 8.
        const int keep = !coarsen[d] || i % 2 == 0 || i == n[d] - 1;
        mask_f.push_back(1);
        mask_c.push_back(keep);
        nc[d] += keep;
      }
    }
  }
  // Both masks are one run of x, then y, then z lines, so a y line starts at n[0] and a z line at
  // n[0] + n[1].
  bool keeps(int d, int i) const { return mask_c[(d == 0 ? 0 : d == 1 ? n[0] : n[0] + n[1]) + i] != 0; }
  std::vector<double> restrict(const std::vector<double>& fine, bool full) const {
    // The fill of -1 makes a coarse node that gets no value stand out, since the tests restrict
    // only values of zero or above.
    std::vector<double> coarse(mg_free(nc, bounds_of(g.faces)).n, -1.0);
    if (full)
      restrict_full(n, n, nc, mask_f.data(), mask_c.data(), fine.data(), coarse.data(), bounds_of(g.faces));
    else
      restrict_half(n, n, nc, mask_f.data(), mask_c.data(), fine.data(), coarse.data(), bounds_of(g.faces));
    return coarse;
  }
  std::vector<double> interpolate(const std::vector<double>& coarse) const {
    std::vector<double> fine(g.free().n, -1.0);
    interpol(n, n, nc, mask_f.data(), mask_c.data(), fine.data(), coarse.data(), g.lines, bounds_of(g.faces));
    return fine;
  }
  // The fine free-node numbers of the coarse nodes, in coarse order.
  std::vector<int> coarse_nodes() const {
    std::vector<int> f;
    // The walk yields rising fine numbers, so entry c here belongs to entry c of a restricted
    // vector.
    g.for_free([&](int l, long, int i, int j, int k) {
      if (keeps(0, i) && keeps(1, j) && keeps(2, k)) f.push_back(l);
    });
    return f;
  }
};

// The quadratic term keeps weighting distinguishable from plain copying: the mean of the
// neighbours at l - s and l + s is 0.002 s^2 below v[l], whereas on a straight ramp the two would
// agree.
std::vector<double> ramp(int n) {
  std::vector<double> v(n);
  for (int l = 0; l < n; ++l) v[l] = 1.0 + 0.37 * l - 0.002 * l * l;
  return v;
}

TEST(MgTransfer, AnUncoarsenedLevelPassesEveryValue) {
  Grid g;
  g.lines = {uneven(6, 0, 0.1, 1), uneven(5, 0, 0.1, 2), uneven(7, 0, 0.1, 3)};
  g.faces = {0, 1, 1, 0, 0, 0};
  const Pair p(g, {false, false, false});
  const auto fine = ramp(g.free().n);
  // Compared exactly, not within a tolerance: with no line left out, each transfer has to hand the
  // values on unchanged.
  EXPECT_EQ(p.restrict(fine, true), fine);
  EXPECT_EQ(p.restrict(fine, false), fine);
  EXPECT_EQ(p.interpolate(fine), fine);
}

TEST(MgTransfer, CoarseningInXOnlyWeighsTheTwoXNeighbours) {
  Grid g;
  g.lines = {equidistant(9, 0, 1), equidistant(4, 0, 1), equidistant(5, 0, 1)};
  g.faces = {1, 1, 1, 1, 0, 0};
  const Pair p(g, {true, false, false});
  const auto fine = ramp(g.free().n);
  const auto full = p.restrict(fine, true), half = p.restrict(fine, false);
  const auto nodes = p.coarse_nodes();
  ASSERT_EQ(nodes.size(), full.size());
  for (std::size_t c = 0; c < nodes.size(); ++c) {
    const int f = nodes[c];
    // Both x faces are open, so all 9 x lines are free and the remainder is the x line index
    // itself, 0 to 8.
    const int i = f % g.free().nxi;
    if (i == 0 || i == 8) {  // on the x faces: one fine-only neighbour
      const double r1 = fine[f + (i == 0 ? 1 : -1)];
      // The factors come to 0.75 for the node's own value and 0.375 for its one neighbour, whereas
      // half weighting takes 0.5 of each.
      EXPECT_NEAR(full[c], (fine[f] + r1 / 2) / 8 * 1.5 * 2 * 2, 1e-13);
      EXPECT_NEAR(half[c], (r1 + fine[f]) / 2, 1e-13);
    } else {
      EXPECT_NEAR(full[c], fine[f] / 2 + (fine[f - 1] + fine[f + 1]) / 4, 1e-13);
      // With one direction coarsened this is again 1/2 and twice 1/4, so the two restrictions
      // differ only on the faces.
      EXPECT_NEAR(half[c], ((fine[f - 1] + fine[f + 1]) / 2 + fine[f]) / 2, 1e-13);
    }
  }
}

TEST(MgTransfer, FullWeightingOfAllThreeDirectionsIsTheTwentySevenPointStencil) {
  Grid g;
  g.lines = {equidistant(7, 0, 1), equidistant(7, 0, 1), equidistant(7, 0, 1)};
  g.faces = all_dirichlet;
  const Pair p(g, {true, true, true});
  const MgFree fr = g.free();  // 5 x 5 x 5, coarse nodes at odd free indices
  std::vector<double> fine(fr.n, 0.0);
  const int centre = (2 * fr.nyi + 2) * fr.nxi + 2;  // the node (3, 3, 3)
  fine[centre] = 64;
  const auto coarse = p.restrict(fine, true);
  // The spike reaches the 8 coarse nodes around it with the corner weight 1/64.
  int hit = 0;
  for (double v : coarse) {
    if (v != 0) {
      EXPECT_NEAR(v, 1.0, 1e-14);
      ++hit;
    }
  }
  EXPECT_EQ(hit, 8);
}

TEST(MgTransfer, ZNeighboursTakePartOnlyOnDirichletZSides) {
  Grid g;
  g.lines = {equidistant(4, 0, 1), equidistant(4, 0, 1), equidistant(9, 0, 1)};
  for (const Faces& f : {Faces{1, 1, 1, 1, 1, 1}, Faces{1, 1, 1, 1, 0, 0}}) {
    g.faces = f;
    const Pair p(g, {false, false, true});
    const auto fine = ramp(g.free().n);
    const auto coarse = p.restrict(fine, true);
    const auto nodes = p.coarse_nodes();
    const int P = g.free().p;
    for (std::size_t c = 0; c < nodes.size(); ++c) {
      const int fn = nodes[c];
      // A z plane holds P free nodes, so a step of P that stays inside the vector means that a
      // free plane lies on that side.
      const bool has_below = fn - P >= 0 && f[4] == 0, has_above = fn + P < g.free().n && f[5] == 0;
      if (f[4] == 1) {
        // With open z faces the value is copied even at inner nodes, although the z lines between
        // them are left out.
        EXPECT_EQ(coarse[c], fine[fn]);
      } else if (has_below && has_above) {
        EXPECT_NEAR(coarse[c], fine[fn] / 2 + (fine[fn - P] + fine[fn + P]) / 4, 1e-13);
      }
    }
  }
}

TEST(MgTransfer, InterpolationIsLinearBetweenCoarseLinesAndZeroOnDirichletPlanes) {
  Grid g;
  g.lines = {std::vector<double>{0.0, 0.1, 0.4, 0.7, 1.0}, equidistant(3, 0, 1), equidistant(3, 0, 1)};
  g.faces = {0, 1, 1, 1, 1, 1};
  // Free x lines 1..4; the coarse level keeps x lines 0, 2, 4.
  Pair p(g, {true, false, false});
  std::vector<double> coarse(mg_free(p.nc, bounds_of(g.faces)).n);
  for (std::size_t c = 0; c < coarse.size(); ++c) coarse[c] = c % 2 == 0 ? 2.0 : 6.0;  // x lines 2 and 4
  const auto fine = p.interpolate(coarse);
  for (int row = 0; row < 9; ++row) {
    const double* f = fine.data() + 4 * row;
    EXPECT_NEAR(f[0], 0.1 * 2.0 / 0.4, 1e-14);            // hL vR / (hL + hR) next to the plane
    EXPECT_EQ(f[1], 2.0);
    EXPECT_NEAR(f[2], 4.0, 1e-14);  // midway: the mean
    EXPECT_EQ(f[3], 6.0);
  }
  // The solver's steps now are those of the fine level.
  EXPECT_NEAR(mg_solver.dx[1], 0.3, 1e-15);
}

TEST(MgTransfer, AConstantStaysConstantAwayFromDirichletPlanes) {
  Grid g;
  g.lines = {uneven(9, 0, 0.1, 4), uneven(7, 0, 0.1, 5), uneven(11, 0, 0.1, 6)};
  g.faces = {0, 1, 1, 0, 1, 0};
  const Pair p(g, {true, true, true});
  const std::vector<double> coarse(mg_free(p.nc, bounds_of(g.faces)).n, 3.5);
  const auto fine = p.interpolate(coarse);
  const auto n = g.n();
  g.for_free([&](int l, long, int i, int j, int k) {
    const bool next_to_plane = (i == 1 && !p.keeps(0, 1)) || (j == n[1] - 2 && !p.keeps(1, n[1] - 2)) ||
                               (k == n[2] - 2 && !p.keeps(2, n[2] - 2));
    if (next_to_plane)
      EXPECT_LT(fine[l], 3.5);
    else
      EXPECT_NEAR(fine[l], 3.5, 1e-14) << i << " " << j << " " << k;
  });
}

}  // namespace
}  // namespace vorix
