// The box discretisation of minus the Laplacian: rows, volumes, boundary
// terms, storage, and exactness for linear and quadratic potentials on
// non-equidistant lines.
#include "vorix/spch3d/multigrid_matrix.h"

#include <gtest/gtest.h>

#include <cmath>

#include "mg_grids.h"

namespace vorix {
namespace {

using namespace mgtest;

TEST(MgMatrix, EquidistantDirichletCubeHasRowsOfSixHAndMinusH) {
  const double h = 0.25;
  Grid g;
  g.lines = {equidistant(6, 0, h), equidistant(6, 0, h), equidistant(6, 0, h)};
  g.faces = all_dirichlet;
  const Matrix m = g.matrix();
  ASSERT_EQ(m.fr.n, 4 * 4 * 4);
  g.for_free([&](int l, long, int i, int j, int k) {
    EXPECT_NEAR(m.A[m.IA[l]], 6 * h, 1e-15);
    EXPECT_NEAR(m.V[l], h * h * h, 1e-15);
    // One coupling of -h per free neighbour; a plane next to the node takes none.
    int expected = 0;
    for (int c : {i, j, k}) expected += (c > 1) + (c < 4);
    EXPECT_EQ(m.IA[l + 1] - m.IA[l] - 1, expected);
    for (int e = m.IA[l] + 1; e < m.IA[l + 1]; ++e) EXPECT_NEAR(m.A[e], -h, 1e-15);
  });
}

TEST(MgMatrix, RowsHoldTheDiagonalFirstThenTheNeighboursInZYXOrder) {
  Grid g;
  g.lines = {uneven(5, 0, 0.1, 7), uneven(4, 0, 0.1, 8), uneven(6, 0, 0.1, 9)};
  g.faces = {0, 1, 1, 1, 1, 0};
  const Matrix m = g.matrix();
  const int nxi = m.fr.nxi, P = m.fr.p;
  g.for_free([&](int l, long, int i, int j, int k) {
    const MgBounds bd = bounds_of(g.faces);
    std::vector<int> cols{l};
    if (k > bd.zlow_skip) cols.push_back(l - P);
    if (j > bd.ylow_skip) cols.push_back(l - nxi);
    if (i > bd.xlow_skip) cols.push_back(l - 1);
    if (i < 4 - bd.xupp_skip) cols.push_back(l + 1);
    if (j < 3 - bd.yupp_skip) cols.push_back(l + nxi);
    if (k < 5 - bd.zupp_skip) cols.push_back(l + P);
    EXPECT_EQ(std::vector<int>(m.JA.begin() + m.IA[l], m.JA.begin() + m.IA[l + 1]), cols);
  });
}

TEST(MgMatrix, EntryCountFollowsTheFreeNodes) {
  const std::vector<Faces> cases{all_open, all_dirichlet, {0, 1, 1, 0, 0, 1}, {1, 1, 0, 0, 1, 1}};
  for (const Faces& f : cases) {
    Grid g;
    g.lines = {equidistant(7, 0, 1), equidistant(5, 0, 1), equidistant(6, 0, 1)};
    g.faces = f;
    const Matrix m = g.matrix();
    const long a = m.fr.nxi, b = m.fr.nyi, c = m.fr.nzi;
    EXPECT_EQ(m.IA[m.fr.n], m.fr.n + 2 * ((a - 1) * b * c + a * (b - 1) * c + a * b * (c - 1)));
    // The solver's finest-level storage bound holds every entry.
    EXPECT_LE(m.IA[m.fr.n], 7 * m.fr.n - 2 * (a + a * b + 1));
  }
}

TEST(MgMatrix, OpenFaceNodeHasHalfTheVolumeAndTheFarFieldTerm) {
  const double h = 0.5;
  Grid g;
  g.lines = {equidistant(5, -1, h), equidistant(5, -1, h), equidistant(5, -1, h)};
  g.faces = {1, 0, 0, 0, 0, 0};  // only the low x face open
  const Matrix m = g.matrix();
  ASSERT_EQ(m.fr.nxi, 4);
  g.for_free([&](int l, long, int i, int j, int k) {
    if (i != 0) {
      EXPECT_NEAR(m.A[m.IA[l]], 6 * h, 1e-14);
      return;
    }
    // A node on the open plane: half the inner volume in x; its x faces of
    // area h^2/2 give h/2 towards x = -0.5 and the far-field term area / r.
    const double x = g.lines[0][i], y = g.lines[1][j], z = g.lines[2][k];
    const double r = std::sqrt(x * x + y * y + z * z);
    const double ax = h * h, ayz = h * h / 2;
    EXPECT_NEAR(m.V[l], h * h * h / 2, 1e-15);
    EXPECT_NEAR(m.A[m.IA[l]], ax / h + ax / r + 4 * ayz / h, 1e-14);
    EXPECT_NEAR(m.at(l, l + 1), -ax / h, 1e-15);
  });
}

TEST(MgMatrix, FarFieldDistanceUsesTheNodesOwnZWithADirichletLowZFace) {
  Grid g;
  g.lines = {equidistant(4, 0, 1), equidistant(4, 0, 1), std::vector<double>{0.0, 0.5, 2.0, 2.5}};
  g.faces = {1, 1, 1, 1, 0, 1};
  const Matrix m = g.matrix();
  const double xc = 1.5, yc = 1.5, zc = 1.25;
  g.for_free([&](int l, long, int i, int j, int k) {
    if (i != 0 || j != 1 || k == 3) return;  // nodes on the low x face only, off the upper z face
    const double z = g.lines[2][k];
    const double r = std::sqrt(xc * xc + (1 - yc) * (1 - yc) + (z - zc) * (z - zc));
    const double hzm = g.lines[2][k] - g.lines[2][k - 1], hzp = g.lines[2][k + 1] - g.lines[2][k];
    const double ax = 2 * (hzm + hzp) / 4;           // (hym + hyp)(hzm + hzp)/4
    const double ay = (hzm + hzp) * 1 / 4;           // (hzm + hzp)(0 + 1)/4
    const double az = 2 * 1 / 4.0;                   // (hym + hyp)(0 + 1)/4
    const double diag = ax * (1 / r + 1) + ay * 2 + az * (1 / hzm + 1 / hzp);
    EXPECT_NEAR(m.A[m.IA[l]], diag, 1e-14) << "z line " << k;
  });
}

TEST(MgMatrix, CoincidentLinesGiveAZeroCouplingAndFiniteRows) {
  Grid g;
  g.lines = {std::vector<double>{0.0, 1.0, 1.0, 2.0, 3.0}, equidistant(4, 0, 1), equidistant(4, 0, 1)};
  g.faces = all_dirichlet;
  const Matrix m = g.matrix();
  for (int l = 0; l < m.fr.n; ++l) {
    for (int e = m.IA[l]; e < m.IA[l + 1]; ++e) EXPECT_TRUE(std::isfinite(m.A[e]));
  }
  // Free x lines 1, 2, 3: the nodes on x = 1 (i = 1) and x = 1 (i = 2) are not coupled.
  g.for_free([&](int l, long, int i, int, int) {
    if (i == 1) {
      EXPECT_EQ(m.at(l, l + 1), 0.0);
    }
  });
}

// The box scheme is exact for potentials linear or quadratic along the
// lines: A phi = 0 for phi = a + b.x at nodes away from the faces, and
// A phi = -2 V for phi = x^2 (likewise y^2, z^2), V the control volume.
TEST(MgMatrix, IsSymmetricAndExactForLinearAndQuadraticPotentials) {
  Grid g;
  g.lines = {uneven(9, -0.3, 0.05, 11), uneven(8, 0.1, 0.04, 12), uneven(10, -0.5, 0.07, 13)};
  g.faces = {1, 0, 0, 1, 1, 0};
  const Matrix m = g.matrix();
  for (int l = 0; l < m.fr.n; ++l) {
    EXPECT_GT(m.A[m.IA[l]], 0);
    for (int e = m.IA[l] + 1; e < m.IA[l + 1]; ++e) {
      EXPECT_LE(m.A[e], 0);
      EXPECT_EQ(m.at(m.JA[e], l), m.A[e]) << "row " << l << " column " << m.JA[e];
    }
  }
  std::vector<double> lin(m.fr.n), quad(m.fr.n);
  std::vector<bool> inner(m.fr.n);
  const auto nn = g.n();
  g.for_free([&](int l, long, int i, int j, int k) {
    const double x = g.lines[0][i], y = g.lines[1][j], z = g.lines[2][k];
    lin[l] = 0.7 + 2 * x - 3 * y + 0.5 * z;
    quad[l] = x * x + y * y + z * z;
    inner[l] = i > 1 && i < nn[0] - 2 && j > 1 && j < nn[1] - 2 && k > 1 && k < nn[2] - 2;
  });
  for (int l = 0; l < m.fr.n; ++l) {
    if (!inner[l]) continue;
    EXPECT_NEAR(m.row_sum(l, lin), 0.0, 1e-12);
    EXPECT_NEAR(m.row_sum(l, quad), -6 * m.V[l], 1e-12 * m.V[l] + 1e-15);
  }
}

// The sweeps take the rows of both halves interleaved; every value is the
// same, bit for bit, as that of the plain order (all rows of one parity,
// then all of the other).
TEST(MgSweep, InterleavedHalvesGiveThePlainSweepBitForBit) {
  for (const Faces& f : {Faces{0, 1, 1, 0, 0, 1}, all_open, all_dirichlet}) {
    for (int nx : {7, 8}) {
      Grid g;
      g.lines = {uneven(nx, 0, 0.1, 21), uneven(6, 0, 0.1, 22), uneven(5, 0, 0.1, 23)};
      g.faces = f;
      const Matrix m = g.matrix();
      const int n = m.fr.n;
      std::vector<double> b(n), x0(n);
      for (int l = 0; l < n; ++l) b[l] = std::sin(0.7 * l), x0[l] = std::cos(1.3 * l);
      for (bool odd_first : {true, false}) {
        std::vector<double> plain = x0, fast = x0;
        double dplain = 0;
        for (int pass = 0; pass < 2; ++pass)
          for (int l = (pass == 0) == odd_first ? 1 : 0; l < n; l += 2) {
            const double v = (b[l] - mg_offdiag_sum(m.A.data(), m.IA.data(), m.JA.data(), plain.data(), l)) /
                             m.A[m.IA[l]];
            dplain = std::max(dplain, std::fabs(v - plain[l]));
            plain[l] = v;
          }
        const double dfast =
            mg_gauss_seidel(n, m.A.data(), m.IA.data(), m.JA.data(), b.data(), fast.data(), odd_first, true);
        EXPECT_EQ(fast, plain);
        EXPECT_EQ(dfast, dplain);
      }
    }
  }
}

}  // namespace
}  // namespace vorix
