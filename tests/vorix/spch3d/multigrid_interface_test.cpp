// The multigrid Poisson solver through the tracker's entry: the four methods
// on a manufactured solution, the point charge in an open box, the control
// flag's storage lifecycle and the results.
#include "vorix/spch3d/multigrid_interface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "mg_grids.h"
#include "vorix/core/state.h"

namespace vorix {
namespace {

using namespace mgtest;

// A non-equidistant 20 x 16 x 24 grid with Dirichlet and open faces, and a
// smooth potential phi* on its free nodes.
struct Manufactured {
  Grid g;
  std::vector<double> phi;  // phi* in free-node order
  std::vector<double> b;    // A phi*
  Manufactured() {
    g.lines = {uneven(20, -0.9, 0.06, 1), uneven(16, -0.7, 0.06, 2), uneven(24, -1.1, 0.06, 3)};
    g.faces = {0, 1, 1, 0, 0, 1};
    const Matrix m = g.matrix();
    phi.assign(m.fr.n, 0.0);
    g.for_free([&](int l, long, int i, int j, int k) {
      const double x = g.lines[0][i], y = g.lines[1][j], z = g.lines[2][k];
      phi[l] = std::exp(-(x * x + 2 * y * y + 0.5 * z * z)) + 0.3 * std::cos(2 * x + y - z);
    });
    b.assign(m.fr.n, 0.0);
    for (int l = 0; l < m.fr.n; ++l) b[l] = m.row_sum(l, phi);
  }
};

double max_rel_error(const std::vector<double>& x, const std::vector<double>& ref, int n) {
  double e = 0, m = 0;
  for (int l = 0; l < n; ++l) {
    e = std::max(e, std::fabs(x[l] - ref[l]));
    m = std::max(m, std::fabs(ref[l]));
  }
  return e / m;
}

TEST(MultigridSolve, EveryMethodSolvesTheManufacturedPotential) {
  reset_state();
  const Manufactured mf;
  const int N = mf.g.free().n;
  std::vector<std::vector<double>> solutions;
  for (int solver : {0, 1, 2, 3}) {
    SCOPED_TRACE(solver);
    Solve s(mf.g);
    mf.g.for_free([&](int l, long node, int, int, int) { s.rhs[node] = mf.b[l]; });
    const double tol = 1e-4;
    EXPECT_EQ(s.run(mf.g, solver, tol), 0);
    EXPECT_EQ(s.flag, 1);
    EXPECT_EQ(mg_solver.report.method, solver);
    EXPECT_LE(mg_solver.report.rel, tol);
    EXPECT_GT(mg_solver.report.iterations, 0);
    EXPECT_LE(max_rel_error(s.x, mf.phi, N), 1e-3);
    // The free nodes of the full grid hold the solution, the Dirichlet planes are untouched.
    mf.g.for_free([&](int l, long node, int, int, int) { s.sol[node] -= s.x[l]; });
    for (double v : s.sol) EXPECT_EQ(v, 0.0);
    solutions.push_back(s.x);
  }
  for (int m = 1; m < 4; ++m) EXPECT_LE(max_rel_error(solutions[m], solutions[0], N), 2e-3);
}

}  // namespace
}  // namespace vorix
