// The "MG" cycle schedule, the coarsest-level solve and the V-cycles in both
// modes.
#include "vorix/spch3d/multigrid_cycles.h"

#include <gtest/gtest.h>

#include "mg_grids.h"
#include "vorix/core/state.h"
#include "vorix/spch3d/multigrid_levels.h"

namespace vorix {
namespace {

using namespace mgtest;

// A stand-in for the V-cycles: each cycle multiplies the residual by the next
// of the given ratios (the last one repeats) and notes its mode.
struct FakeCycles {
  std::vector<double> ratios;
  double res = 1;
  std::vector<bool> modes;
  MgSchedule run(double tol, double rel0) {
    res = rel0;
    return mg_schedule(
        tol, rel0, 1.0,
        [&](bool slow) {
          res *= ratios[std::min(modes.size(), ratios.size() - 1)];
          modes.push_back(slow);
        },
        [&] { return res; });
  }
};

struct ScheduleCase {
  const char* what;
  double tol, rel0;
  std::vector<double> ratios;
  int cycles, first_test, slow_from;
};

TEST(MgSchedule, CyclesTestsAndModes) {
  const std::vector<ScheduleCase> cases{
      {"one cycle per decade before the first test", 0.01, 0.5, {0.1}, 2, 2, 0},
      {"exponents that truncate alike still run a cycle", 0.05, 0.08, {0.1}, 1, 1, 0},
      {"a first residual at the tolerance runs none", 0.05, 0.05, {0.1}, 0, 0, 0},
      {"a reduction of 0.9 switches to slow mode after the second cycle", 0.01, 0.05, {0.9, 0.9, 0.9, 0.5}, 5, 1, 3},
      {"a reduction of 0.995 after the third cycle gives up", 1e-6, 5e-6, {0.5, 0.5, 0.995}, 3, 1, 0},
      {"a weak first cycle is followed by a second one", 1e-6, 5e-6, {0.999}, 2, 1, 0},
      {"cycles that keep reducing by 0.985 end at the bound", 1e-8, 0.5, {0.985}, mg_max_cycles, 8, 9},
  };
  for (const ScheduleCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCycles fake;
    fake.ratios = c.ratios;
    const MgSchedule s = fake.run(c.tol, c.rel0);
    EXPECT_EQ(s.cycles, c.cycles);
    EXPECT_EQ(static_cast<int>(fake.modes.size()), c.cycles);
    EXPECT_EQ(s.first_test, c.first_test);
    EXPECT_EQ(s.slow_from, c.slow_from);
    for (int k = 1; k <= c.cycles; ++k) EXPECT_EQ(fake.modes[k - 1], c.slow_from != 0 && k >= c.slow_from);
    // The reported residual is that of the iterate reached.
    EXPECT_DOUBLE_EQ(s.rel, fake.res);
  }
}

TEST(Gssymmetr, SolvesALevelToAThousandthAndLeavesAZeroSourceAlone) {
  Grid g;
  g.lines = {uneven(6, 0, 0.1, 1), uneven(5, 0, 0.1, 2), uneven(6, 0, 0.1, 3)};
  g.faces = all_dirichlet;
  const Matrix m = g.matrix();
  std::vector<double> b(m.fr.n, 0.0), x(m.fr.n, 0.0);
  gssymmetr(m.fr.n, b.data(), x.data(), m.A.data(), m.JA.data(), m.IA.data());
  for (double v : x) EXPECT_EQ(v, 0.0);
  for (int l = 0; l < m.fr.n; ++l) b[l] = 1.0 + (l % 3);
  gssymmetr(m.fr.n, b.data(), x.data(), m.A.data(), m.JA.data(), m.IA.data());
  // One more double sweep changes no value by more than max|b| / 1000.
  std::vector<double> y = x;
  double d = mg_gauss_seidel(m.fr.n, m.A.data(), m.IA.data(), m.JA.data(), b.data(), y.data(), true, true);
  d = std::max(d, mg_gauss_seidel(m.fr.n, m.A.data(), m.IA.data(), m.JA.data(), b.data(), y.data(), false, true));
  EXPECT_LE(d, 3.0 / 1000);
  EXPECT_GT(mg_max_abs(m.fr.n, x.data()), 0);
}

// Ten V-cycles of either mode on the manufactured problem reduce the
// residual; the slow mode is the more robust and the slower one.
TEST(MgVcycle, BothModesReduceTheResidual) {
  const Manufactured mf;
  const Grid& g = mf.g;
  const Matrix m = g.matrix();
  auto& s = mg_solver;
  s.dx.assign(g.n()[0], 0.0), s.dy.assign(g.n()[1], 0.0), s.dz.assign(g.n()[2], 0.0);
  ASSERT_EQ(mg_init(g.n(), g.lines, s.dx, s.dy, s.dz, s.mgvalues, params_of(g.faces), bounds_of(g.faces)), 0);
  const double bmax = mg_max_abs(m.fr.n, mf.b.data());
  std::array<double, 2> rel{};
  for (int slow = 0; slow < 2; ++slow) {
    std::vector<double> x(m.fr.n, 0.0);
    for (int c = 0; c < 10; ++c)
      mg_vcycle(g.n()[0], g.n()[1], g.n()[2], mf.b.data(), x.data(), m.A.data(), m.JA.data(), m.IA.data(),
                m.V.data(), g.lines, s.mgvalues, bounds_of(g.faces), slow == 1);
    rel[slow] = mg_max_residual(m.fr.n, m.A.data(), m.IA.data(), m.JA.data(), mf.b.data(), x.data()) / bmax;
  }
  EXPECT_LT(rel[0], 1e-4);
  EXPECT_LT(rel[1], 0.1);
}

// The schedule on the real cycles: starting at half the solution the first
// relative residual is 0.5, and with the tolerance 0.01 the first test comes
// after two cycles; starting at 0.92 of it, tolerance 0.05, one cycle runs.
TEST(MgNotequidist, FirstTestFollowsTheDecadesToGain) {
  const Manufactured mf;
  struct Case {
    double start, tol;
    int first_test;
  };
  for (const Case& c : {Case{0.5, 0.01, 2}, Case{0.92, 0.05, 1}}) {
    Solve s(mf.g);
    mf.load(s, c.start);
    EXPECT_EQ(s.run(mf.g, 0, c.tol), 0);
    EXPECT_EQ(mg_solver.report.first_test, c.first_test);
    EXPECT_LE(mg_solver.report.rel, c.tol);
    EXPECT_LE(max_rel_error(s.x, mf.phi, mf.g.free().n), 10 * c.tol);
  }
}

}  // namespace
}  // namespace vorix
