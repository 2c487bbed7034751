// "MGCG", "CG" and "SOR": the relaxation factor, solves that need no step,
// and the reported residual.
#include "vorix/spch3d/multigrid_krylov.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "mg_grids.h"
#include "vorix/core/state.h"

namespace vorix {
namespace {

using namespace mgtest;

TEST(SorOmega, FollowsTheGridSize) {
  struct Case {
    int n;
    double omega;
  };
  for (const Case& c : {Case{6, 1.8}, Case{7, 1.1024}, Case{12, 1.4764}, Case{16, 1.6073}, Case{60, 1.8953}})
    EXPECT_NEAR(sor_omega(c.n, c.n, c.n), c.omega, 5e-5) << c.n;
  // A flat box: the factor of its three sizes.
  const double hx = 1.0 / 20, hy = 1.0 / 10, hz = 1.0 / 40;
  const double L = std::sqrt(hx * hx * hy * hy + hx * hx * hz * hz + hy * hy * hz * hz);
  EXPECT_NEAR(sor_omega(20, 10, 40), 2 * (1 - std::numbers::pi * std::sqrt(3.0) * hx * hy * hz / L), 1e-9);
}

// A start value that meets the tolerance already: "CG" makes no step and
// reports the initial residual; "MGCG" whose two V-cycles meet it makes no
// conjugate-gradient step.  ("SOR" tests its residual only after sweeping.)
TEST(KrylovSolve, NoStepWhereTheToleranceIsMet) {
  const Manufactured mf;
  struct Case {
    int solver;
    double start, tol;
  };
  for (const Case& c : {Case{2, 1.0 - 1e-6, 1e-4}, Case{1, 0.0, 0.05}}) {
    SCOPED_TRACE(c.solver);
    Solve s(mf.g);
    mf.load(s, c.start);
    const std::vector<double> x0 = s.x;
    EXPECT_EQ(s.run(mf.g, c.solver, c.tol), 0);
    EXPECT_EQ(mg_solver.report.iterations, 0);
    EXPECT_LE(mg_solver.report.rel, c.tol);
    if (c.solver != 1) {
      EXPECT_EQ(s.x, x0);
      EXPECT_NEAR(mg_solver.report.rel, 1e-6, 1e-9);  // the residual of (1 - 1e-6) phi*
    }
  }
}

TEST(KrylovSolve, SorSolvesASymmetricBoxAndReportsItsResidual) {
  Grid g;
  g.lines = {equidistant(7, 0, 1), equidistant(7, 0, 1), equidistant(7, 0, 1)};
  g.faces = all_dirichlet;
  const Matrix m = g.matrix();
  std::vector<double> b(m.fr.n, 1.0), x(m.fr.n, 0.0);
  const double rel = sor_solve(g.n(), b.data(), x.data(), 1e-6, m.A.data(), m.JA.data(), m.IA.data(),
                               bounds_of(g.faces));
  EXPECT_LE(rel, 1e-6);
  EXPECT_NEAR(rel, mg_max_residual(m.fr.n, m.A.data(), m.IA.data(), m.JA.data(), b.data(), x.data()), 1e-15);
  // The symmetric box: the solution is symmetric under x -> -x.
  g.for_free([&](int l, long, int i, int, int) {
    const int mirror = l + (6 - 2 * i);
    EXPECT_NEAR(x[l], x[mirror], 1e-6 * x[l]);
  });
}

// A tolerance below what rounding lets the residual reach: "SOR" ends at its
// sweep bound or where a sweep changes nothing, with the residual it reached.
TEST(KrylovSolve, SorEndsWhereItCannotGetCloser) {
  Grid g;
  g.lines = {uneven(6, 0, 0.1, 1), uneven(5, 0, 0.1, 2), uneven(6, 0, 0.1, 3)};
  g.faces = {0, 1, 1, 0, 1, 0};
  const Matrix m = g.matrix();
  std::vector<double> b(m.fr.n), x(m.fr.n, 0.0);
  for (int l = 0; l < m.fr.n; ++l) b[l] = std::sin(0.3 * l) + 0.1;
  const double rel = sor_solve(g.n(), b.data(), x.data(), 0.0, m.A.data(), m.JA.data(), m.IA.data(),
                               bounds_of(g.faces));
  EXPECT_LE(mg_solver.report.iterations, sor_max_sweeps);
  EXPECT_LT(rel, 1e-12);
  EXPECT_EQ(rel, mg_max_residual(m.fr.n, m.A.data(), m.IA.data(), m.JA.data(), b.data(), x.data()) /
                     mg_max_abs(m.fr.n, b.data()));
}

}  // namespace
}  // namespace vorix
