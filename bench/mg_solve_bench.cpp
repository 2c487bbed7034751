// Timed driver: the multigrid Poisson solver on the grid of the tracker's
// multigrid path with NXF = NYF = NZF = 32 ("CELL_VAR" 2: 60 lines per axis,
// coarse outer lines of twice the step), all faces open, the source a
// Gaussian bunch's charge on the nodes.  For each method one cold solve (start
// value 0) and one warm solve (start value the potential of a bunch 2 %
// longer, as from the previous time step), tolerance 0.01 ("MG_ERROR"'s
// default) and 1e-4; reports cycles or iterations, the final relative
// residual and the time.  Then the cost of one V-cycle in passes over the
// finest matrix, and the share of the matrix and hierarchy build in an "MG"
// solve.  Times are the best of several runs, in CPU time of the thread, so
// that other work on the machine does not count.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include "vorix/core/mg_solver.h"
#include "vorix/spch3d/multigrid_cycles.h"
#include "vorix/spch3d/multigrid_interface.h"
#include "vorix/spch3d/multigrid_levels.h"
#include "vorix/spch3d/multigrid_matrix.h"

namespace {

// CPU time of this thread.
struct clock_type {
  using time_point = double;
  static double now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return 1e3 * t.tv_sec + 1e-6 * t.tv_nsec;
  }
};
double ms_since(double t0) { return clock_type::now() - t0; }

// The lines of one axis: A = NXF/2 - 2 coarse lines below, NXF + 1 fine
// lines, A - 1 coarse lines above.
std::vector<double> axis_lines(int nxf, double h) {
  const int a = nxf / 2 - 2;
  const double x0 = -nxf / 2.0 * h;
  std::vector<double> x;
  for (int i = 1; i <= a; ++i) x.push_back(x0 - (2 * a - 2 * i + 1) * h);
  for (int i = 0; i <= nxf; ++i) x.push_back(x0 + i * h);
  for (int i = 1; i <= a - 1; ++i) x.push_back(x0 + nxf * h + 2 * i * h);
  return x;
}

struct Problem {
  std::array<int, 3> n{};
  std::vector<double> lines, rhs;
  std::array<std::vector<double>, 3> axes;
  long nodes = 0;
};

Problem bunch(double length) {
  Problem p;
  const double hx = 5e-5, hz = 1e-4;
  p.axes = {axis_lines(32, hx), axis_lines(32, hx), axis_lines(32, hz)};
  for (int d = 0; d < 3; ++d) {
    p.n[d] = static_cast<int>(p.axes[d].size());
    p.lines.insert(p.lines.end(), p.axes[d].begin(), p.axes[d].end());
  }
  p.nodes = static_cast<long>(p.n[0]) * p.n[1] * p.n[2];
  p.rhs.assign(p.nodes, 0.0);
  const double sx = 3.5 * hx, sz = length * hz;
  for (int k = 0; k < p.n[2]; ++k)
    for (int j = 0; j < p.n[1]; ++j)
      for (int i = 0; i < p.n[0]; ++i) {
        const double x = p.axes[0][i], y = p.axes[1][j], z = p.axes[2][k];
        p.rhs[(static_cast<long>(k) * p.n[1] + j) * p.n[0] + i] =
            1e-3 * std::exp(-0.5 * (x * x / (sx * sx) + y * y / (sx * sx) + z * z / (sz * sz)));
      }
  return p;
}

struct Run {
  int result = 0, iterations = 0;
  double rel = 0, ms = 1e300;
};

Run solve(const Problem& p, int solver, double tol, const std::vector<double>& start, int repeats) {
  Run best;
  std::vector<double> sol(p.nodes), b(p.nodes), x(p.nodes);
  for (int r = 0; r < repeats; ++r) {
    std::copy(start.begin(), start.end(), x.begin());
    int flag = vorix::mg_solver.A.empty() ? 0 : 1;
    const auto t0 = clock_type::now();
    best.result = vorix::mginterface_(p.n.data(), p.lines.data(), p.rhs.data(), sol.data(), solver, 1, 1, 1, 1, 1, 1,
                                      tol, b.data(), x.data(), flag);
    best.ms = std::min(best.ms, ms_since(t0));
    best.iterations = vorix::mg_solver.report.iterations;
    best.rel = vorix::mg_solver.report.rel;
  }
  return best;
}

}  // namespace

int main() {
  using namespace vorix;
  const Problem cur = bunch(6.0), prev = bunch(6.12);
  const long N = cur.nodes;
  std::printf("mg_solve_bench: grid %d x %d x %d lines (%ld nodes), open faces\n", cur.n[0], cur.n[1], cur.n[2], N);
  const char* names[] = {"MG", "MGCG", "CG", "SOR"};
  const std::vector<double> zero(N, 0.0);
  for (double tol : {0.01, 1e-4}) {
    for (int solver = 0; solver < 4; ++solver) {
      const int repeats = solver == 3 ? 2 : 5;
      const Run cold = solve(cur, solver, tol, zero, repeats);
      // The previous step's potential, solved tightly, is the warm start.
      std::vector<double> warm(N, 0.0);
      {
        std::vector<double> sol(N), b(N);
        int flag = 1;
        mginterface_(prev.n.data(), prev.lines.data(), prev.rhs.data(), sol.data(), 0, 1, 1, 1, 1, 1, 1, 1e-6, b.data(),
                     warm.data(), flag);
      }
      const Run hot = solve(cur, solver, tol, warm, repeats);
      std::printf("  %-4s tol %-6g cold: %4d it, rel %.2e, %8.2f ms   warm: %4d it, rel %.2e, %8.2f ms\n",
                  names[solver], tol, cold.iterations, cold.rel, cold.ms, hot.iterations, hot.rel, hot.ms);
    }
  }

  // One V-cycle against passes over the finest matrix, and the build.
  MgSolver& s = mg_solver;
  const MgParams params;
  const MgBounds bounds;
  const int nf = mg_free(cur.n, bounds).n;
  std::vector<double> y(nf), b(nf), x(nf, 0.0);
  for (long l = 0; l < N; ++l) b[l] = cur.rhs[l];
  const int passes = 50;
  double pass_ms = 1e300, build_ms = 1e300, cycle_ms = 1e300;
  for (int r = 0; r < 5; ++r) {
    auto t0 = clock_type::now();
    for (int k = 0; k < passes; ++k) mg_apply(nf, s.A.data(), s.IA.data(), s.JA.data(), b.data(), y.data());
    pass_ms = std::min(pass_ms, ms_since(t0) / passes);
    t0 = clock_type::now();
    for (int d = 0; d < 3; ++d) {
      std::vector<double>& h = d == 0 ? s.dx : d == 1 ? s.dy : s.dz;
      for (int i = 0; i + 1 < cur.n[d]; ++i) h[i] = s.meshlines[d][i + 1] - s.meshlines[d][i];
      h[cur.n[d] - 1] = 0;
    }
    mg_matrix(cur.n, s.dx.data(), s.dy.data(), s.dz.data(), s.meshlines, cur.n, s.A.data(), s.IA.data(), s.JA.data(),
              s.factors.data(), bounds, params);
    mg_init(cur.n, s.meshlines, s.dx, s.dy, s.dz, s.mgvalues, params, bounds);
    build_ms = std::min(build_ms, ms_since(t0));
    t0 = clock_type::now();
    mg_vcycle(cur.n[0], cur.n[1], cur.n[2], b.data(), x.data(), s.A.data(), s.JA.data(), s.IA.data(),
              s.factors.data(), s.meshlines, s.mgvalues, bounds, false);
    cycle_ms = std::min(cycle_ms, ms_since(t0));
  }
  std::printf("  levels %d:", s.mgvalues.nlevels);
  for (int L = 0; L < s.mgvalues.nlevels; ++L)
    std::printf(" %dx%dx%d", s.mgvalues.level_lines[L][0], s.mgvalues.level_lines[L][1], s.mgvalues.level_lines[L][2]);
  std::printf("\n  one matrix pass %.3f ms, one V-cycle %.3f ms = %.1f passes\n", pass_ms, cycle_ms, cycle_ms / pass_ms);
  const Run mg = solve(cur, 0, 0.01, zero, 5);
  std::printf("  matrix and hierarchy build %.3f ms = %.0f %% of a cold MG solve (%.3f ms)\n", build_ms,
              100 * build_ms / mg.ms, mg.ms);
  return 0;
}
