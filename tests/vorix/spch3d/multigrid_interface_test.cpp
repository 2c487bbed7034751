// The multigrid Poisson solver through the tracker's entry: the four methods
// on a manufactured solution, the point charge in an open box, the control
// flag's storage lifecycle and the results.
#include "vorix/spch3d/multigrid_interface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "mg_grids.h"
#include "vorix/core/input.h"
#include "vorix/core/state.h"

namespace vorix {
namespace {

using namespace mgtest;

TEST(MultigridSolve, EveryMethodSolvesTheManufacturedPotential) {
  const Manufactured mf;
  const int N = mf.g.free().n;
  std::vector<std::vector<double>> solutions;
  for (int solver : {0, 1, 2, 3}) {
    SCOPED_TRACE(solver);
    Solve s(mf.g);
    mf.load(s);
    std::fill(s.sol.begin(), s.sol.end(), 7.0);
    const double tol = 1e-4;
    EXPECT_EQ(s.run(mf.g, solver, tol), 0);
    EXPECT_EQ(s.flag, 1);
    EXPECT_EQ(mg_solver.report.method, solver);
    EXPECT_LE(mg_solver.report.rel, tol);
    EXPECT_GT(mg_solver.report.iterations, 0);
    EXPECT_LE(max_rel_error(s.x, mf.phi, N), 1e-3);
    // The free nodes of the full grid hold the solution, the Dirichlet planes are untouched.
    mf.g.for_free([&](int l, long node, int, int, int) { s.sol[node] -= s.x[l]; });
    for (double v : s.sol) EXPECT_TRUE(v == 0.0 || v == 7.0);
    EXPECT_EQ(std::count(s.sol.begin(), s.sol.end(), 7.0), mf.g.nodes() - N);
    solutions.push_back(s.x);
  }
  for (int m = 1; m < 4; ++m) EXPECT_LE(max_rel_error(solutions[m], solutions[0], N), 2e-3);
}

// A charge q on the centre node of a large open box (epsilon0 = 1) has the
// Coulomb potential q / (4 pi r) near the charge.  The far-field term takes
// the normal derivative of the potential on a face for its radial one, exact
// at the centres of the faces only: it lets more flux out than the Coulomb
// field would, so the potential lies below q / (4 pi r) by an amount that
// grows towards the faces (on this box 11 % at the centre of a face, 32 % at
// a corner), and the comparison stops at a fifth of the way to the faces.
TEST(MultigridSolve, PointChargeInAnOpenBoxHasTheCoulombPotential) {
  const int n = 81, c = n / 2;
  const double h = 0.01, q = 2.5;
  Grid g;
  g.lines = {equidistant(n, -c * h, h), equidistant(n, -c * h, h), equidistant(n, -c * h, h)};
  Solve s(g);
  s.rhs[(long(c) * n + c) * n + c] = q;
  ASSERT_EQ(s.run(g, 0, 1e-6), 0);
  double worst = 0;
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const int di = i - c, dj = j - c, dk = k - c;
        const double cells = std::sqrt(double(di * di + dj * dj + dk * dk));
        if (cells < 3 || cells > c / 5.0) continue;
        const double coulomb = q / (4 * std::numbers::pi * cells * h);
        const double e = std::fabs(s.sol[(long(k) * n + j) * n + i] / coulomb - 1);
        worst = std::max(worst, e);
      }
  EXPECT_LT(worst, 0.03);
}

// The control flag: storage for the first grid, reused under the flag 1,
// freed and sized anew under the flag 2 for another grid and back.
TEST(MultigridSolve, StorageFollowsTheControlFlag) {
  const Manufactured mf;
  Grid other;
  other.lines = {uneven(11, 0, 0.1, 4), uneven(19, 0, 0.1, 5), uneven(9, 0, 0.1, 6)};
  other.faces = {1, 0, 0, 1, 1, 1};
  auto first_solve = [&](int flag, int solver) {
    Solve s(mf.g);
    mf.load(s);
    s.flag = flag;
    EXPECT_EQ(s.run(mf.g, solver, 1e-5), 0);
    EXPECT_EQ(s.flag, 1);
    return s.x;
  };
  for (int solver : {0, 1}) {
    SCOPED_TRACE(solver);
    reset_state();
    const std::vector<double> x0 = first_solve(0, solver);
    const double* matrix = mg_solver.A.data();
    const double* level1 = mg_solver.mgvalues.level_A[1].data();
    EXPECT_EQ(first_solve(1, solver), x0);  // the same result from the kept storage
    EXPECT_EQ(mg_solver.A.data(), matrix);
    EXPECT_EQ(mg_solver.mgvalues.level_A[1].data(), level1);
    Solve s(other);
    s.rhs.assign(s.rhs.size(), 1e-3);
    s.flag = 2;
    EXPECT_EQ(s.run(other, solver, 1e-5), 0);
    EXPECT_LE(mg_solver.report.rel, 1e-5);
    EXPECT_EQ(mg_solver.A.size(), 7u * other.free().n - 2 * (other.free().nxi + other.free().p + 1));
    EXPECT_EQ(first_solve(2, solver), x0);
  }
}

TEST(MultigridSolve, ToleranceBelowTheFloorActsAsTheFloor) {
  const Manufactured mf;
  std::vector<std::vector<double>> x;
  for (double tol : {1e-6, 1e-9, 0.0}) {
    Solve s(mf.g);
    mf.load(s);
    s.run(mf.g, 0, tol);
    x.push_back(s.x);
  }
  EXPECT_EQ(x[1], x[0]);
  EXPECT_EQ(x[2], x[0]);
}

TEST(MultigridSolve, UnknownSolverCodeSolvesNothing) {
  const Manufactured mf;
  Solve s(mf.g);
  mf.load(s, 0.5);
  std::fill(s.sol.begin(), s.sol.end(), 3.0);
  const std::vector<double> x0 = s.x;
  EXPECT_EQ(s.run(mf.g, 7, 1e-4), 4);
  EXPECT_EQ(s.flag, 0);
  EXPECT_EQ(s.x, x0);
  EXPECT_TRUE(std::all_of(s.sol.begin(), s.sol.end(), [](double v) { return v == 3.0; }));
}

// No source: the potential 0, whatever the start value, for every method.
TEST(MultigridSolve, ZeroSourceGivesZeroPotential) {
  const Manufactured mf;
  for (int solver : {0, 1, 2, 3}) {
    Solve s(mf.g);
    mf.load(s, 1.0);
    std::fill(s.rhs.begin(), s.rhs.end(), 0.0);
    std::fill(s.sol.begin(), s.sol.end(), 5.0);
    EXPECT_EQ(s.run(mf.g, solver, 1e-4), 0) << solver;
    EXPECT_EQ(s.flag, 1);
    EXPECT_EQ(mg_solver.report.iterations, 0);
    for (int l = 0; l < mf.g.free().n; ++l) EXPECT_EQ(s.x[l], 0.0);
    mf.g.for_free([&](int, long node, int, int, int) { EXPECT_EQ(s.sol[node], 0.0); });
  }
}

// A source that is not a number never gives a solution reported as found.
TEST(MultigridSolve, SourceThatIsNotANumberFails) {
  const Manufactured mf;
  for (int solver : {0, 1, 2, 3}) {
    Solve s(mf.g);
    mf.load(s);
    mf.g.for_free([&](int l, long node, int, int, int) {
      if (l == 100) s.rhs[node] = std::nan("");
    });
    EXPECT_EQ(s.run(mf.g, solver, 1e-4), 2) << solver;
  }
}

// A grid too small for a coarser level: "MG" and "MGCG" solve by "CG" and
// say so once per deck read (until the flag is 0 or 2 again).
TEST(MultigridSolve, WithoutCoarserLevelMultigridSolvesByCg) {
  Grid g;
  g.lines = {equidistant(3, 0, 1), std::vector<double>{0.0, 0.5, 2.0}, equidistant(3, 0, 1)};
  std::vector<std::string> printed;
  int flag = 0;
  for (int solver : {0, 1, 0}) {
    Solve s(g);
    s.rhs[13] = 1.0;
    s.flag = flag;
    testing::internal::CaptureStdout();
    EXPECT_EQ(s.run(g, solver, 1e-6), 0);
    printed.push_back(testing::internal::GetCapturedStdout());
    flag = s.flag;
    EXPECT_EQ(mg_solver.report.method, 2);
    EXPECT_LE(mg_solver.report.rel, 1e-6);
    // The centre node's potential from the 27 equations.
    const Matrix m = g.matrix();
    std::vector<double> b(27, 0.0);
    b[13] = 1.0;
    EXPECT_LE(mg_max_residual(27, m.A.data(), m.IA.data(), m.JA.data(), b.data(), s.x.data()), 1e-6);
  }
  EXPECT_EQ(printed[0],
            "\n     WARNING: the grid has no coarser multigrid level, the Poisson equation is solved by CG\n\n");
  EXPECT_EQ(printed[1], "");
  EXPECT_EQ(printed[2], "");
  EXPECT_EQ(input.n_warn, 1);
  Solve s(g);
  s.rhs[13] = 1.0;
  s.flag = 2;
  testing::internal::CaptureStdout();
  s.run(g, 0, 1e-6);
  EXPECT_NE(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace vorix
