// Grids, face codes and free-node helpers of the multigrid solver tests.
#pragma once

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "vorix/core/mg_solver.h"
#include "vorix/spch3d/multigrid_interface.h"
#include "vorix/spch3d/multigrid_matrix.h"

namespace vorix::mgtest {

// Six face codes in the order x low, x upper, y low, y upper, z low, z upper.
using Faces = std::array<int, 6>;
inline constexpr Faces all_open{1, 1, 1, 1, 1, 1};
inline constexpr Faces all_dirichlet{0, 0, 0, 0, 0, 0};

inline MgParams params_of(const Faces& f, int solver = 0) {
  MgParams p;
  p.xlow = f[0], p.xupp = f[1], p.ylow = f[2], p.yupp = f[3], p.zlow = f[4], p.zupp = f[5];
  p.solver = solver;
  return p;
}
inline MgBounds bounds_of(const Faces& f) {
  MgBounds b;
  b.xlow_skip = f[0] == 0, b.xupp_skip = f[1] == 0, b.ylow_skip = f[2] == 0;
  b.yupp_skip = f[3] == 0, b.zlow_skip = f[4] == 0, b.zupp_skip = f[5] == 0;
  b.open = f[0] || f[1] || f[2] || f[3] || f[4] || f[5];
  return b;
}

inline std::vector<double> equidistant(int n, double x0, double h) {
  std::vector<double> x(n);
  for (int i = 0; i < n; ++i) x[i] = x0 + i * h;
  return x;
}
// Lines whose steps vary at random between h and 2.5 h.
inline std::vector<double> uneven(int n, double x0, double h, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(1.0, 2.5);
  std::vector<double> x(n);
  x[0] = x0;
  for (int i = 1; i < n; ++i) x[i] = x[i - 1] + h * u(gen);
  return x;
}
// The lines of the tracker's grid with NXF cells: A = NXF/2 - 2 coarse lines
// of twice the step below, NXF + 1 fine lines, A - 1 coarse lines above.
inline std::vector<double> tracker_lines(int nxf, double x0, double h) {
  const int a = nxf / 2 - 2;
  std::vector<double> x;
  for (int i = 1; i <= a; ++i) x.push_back(x0 - (2 * a - 2 * i + 1) * h);
  for (int i = 0; i <= nxf; ++i) x.push_back(x0 + i * h);
  for (int i = 1; i <= a - 1; ++i) x.push_back(x0 + nxf * h + 2 * i * h);
  return x;
}

inline std::vector<double> steps_of(const std::vector<double>& x) {
  std::vector<double> h(x.size(), 0.0);
  for (std::size_t i = 0; i + 1 < x.size(); ++i) h[i] = x[i + 1] - x[i];
  return h;
}

// A matrix built by mg_matrix on the finest grid.
struct Matrix {
  std::vector<double> A, V;
  std::vector<int> IA, JA;
  MgFree fr;
  double row_sum(int l, const std::vector<double>& x) const {
    return mg_row_sum(A.data(), IA.data(), JA.data(), x.data(), l);
  }
  // The coupling of row l to column m, 0 when there is none.
  double at(int l, int m) const {
    for (int e = IA[l]; e < IA[l + 1]; ++e)
      if (JA[e] == m) return A[e];
    return 0.0;
  }
};

// A grid of three line sets and its face codes.
struct Grid {
  MgLines lines;
  Faces faces = all_open;
  std::array<int, 3> n() const {
    return {static_cast<int>(lines[0].size()), static_cast<int>(lines[1].size()), static_cast<int>(lines[2].size())};
  }
  MgFree free() const { return mg_free(n(), bounds_of(faces)); }
  long nodes() const { return static_cast<long>(lines[0].size()) * lines[1].size() * lines[2].size(); }
  std::vector<double> packed() const {
    std::vector<double> all;
    for (const auto& l : lines) all.insert(all.end(), l.begin(), l.end());
    return all;
  }
  Matrix matrix() const {
    Matrix m;
    m.fr = free();
    m.A.assign(7 * static_cast<std::size_t>(m.fr.n), 0.0);
    m.JA.assign(m.A.size(), -1);
    m.IA.assign(m.fr.n + 1, 0);
    m.V.assign(m.fr.n, 0.0);
    const auto hx = steps_of(lines[0]), hy = steps_of(lines[1]), hz = steps_of(lines[2]);
    mg_matrix(n(), hx.data(), hy.data(), hz.data(), lines, n(), m.A.data(), m.IA.data(), m.JA.data(), m.V.data(),
              bounds_of(faces), params_of(faces));
    return m;
  }
  // Full-grid index of free node l, and the inverse walk.
  template <class Visit>
  void for_free(Visit&& visit) const {
    const auto nn = n();
    const MgBounds bd = bounds_of(faces);
    int l = 0;
    for (int k = bd.zlow_skip; k < nn[2] - bd.zupp_skip; ++k)
      for (int j = bd.ylow_skip; j < nn[1] - bd.yupp_skip; ++j)
        for (int i = bd.xlow_skip; i < nn[0] - bd.xupp_skip; ++i)
          visit(l++, (static_cast<long>(k) * nn[1] + j) * nn[0] + i, i, j, k);
  }
};

// One call of the tracker's entry on a grid, with the vectors it needs.
struct Solve {
  std::vector<double> rhs, sol, b, x;
  int flag = 0;
  int result = -1;
  explicit Solve(const Grid& g) : rhs(g.nodes(), 0.0), sol(g.nodes(), 0.0), b(g.nodes(), 0.0), x(g.nodes(), 0.0) {}
  int run(const Grid& g, int solver, double tol) {
    const auto n = g.n();
    const auto all = g.packed();
    const Faces& f = g.faces;
    result = mginterface_(n.data(), all.data(), rhs.data(), sol.data(), solver, f[0], f[1], f[2], f[3], f[4], f[5],
                          tol, b.data(), x.data(), flag);
    return result;
  }
};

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
  // The right-hand side on the full grid, and a start value of s times phi*.
  void load(Solve& s, double start = 0.0) const {
    g.for_free([&](int l, long node, int, int, int) {
      s.rhs[node] = b[l];
      s.x[l] = start * phi[l];
    });
  }
};

inline double max_rel_error(const std::vector<double>& x, const std::vector<double>& ref, int n) {
  double e = 0, m = 0;
  for (int l = 0; l < n; ++l) {
    e = std::max(e, std::fabs(x[l] - ref[l]));
    m = std::max(m, std::fabs(ref[l]));
  }
  return e / m;
}


}  // namespace vorix::mgtest
