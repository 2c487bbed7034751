#include "vorix/spch3d/multigrid_levels.h"

#include <algorithm>
#include <limits>
#include <new>

namespace vorix {

int mg_mask_steps(const double* x, const int* mask, int nf, double* h) {
  int p = 0, prev = -1;
  for (int t = 0; t < nf; ++t) {
    if (!mask[t]) continue;
    if (prev >= 0) h[p++] = x[t] - x[prev];
    prev = t;
  }
  if (prev >= 0) h[p++] = 0.0;
  return p;
}

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// Count, smallest positive and largest step of the lines of one direction.
struct LineStats {
  int count = 0;
  double hmin = inf;
  double hmax = 0;
  double spread() const { return hmax / hmin; }
};

LineStats line_stats(const double* x, const int* mask, int nf) {
  LineStats st;
  int prev = -1;
  for (int t = 0; t < nf; ++t) {
    if (!mask[t]) continue;
    if (prev >= 0) {
      const double h = x[t] - x[prev];
      if (h > 0) st.hmin = std::min(st.hmin, h);
      st.hmax = std::max(st.hmax, h);
    }
    prev = t;
    ++st.count;
  }
  return st;
}

// Whether a line of the current level with the inner neighbour kept stays in
// the coarser level: sO and sI are the steps on its outer and inner side, sOO
// the step beyond the outer neighbour (absent next to the first or last
// line), sII the step beyond the inner neighbour, J the level's smallest step.
int keep_line(double sO, double sI, bool has_oo, double sOO, double sII, double f, double J) {
  const double R = std::min(sO, sI);
  if (R > f * J) return 1;  // the steps here are coarse already
  if (sO > f * R || sI > f * R) {  // the two steps differ by more than the factor
    if (!has_oo) return 0;
    return sOO > 0.95 * R && sII > 0.95 * R ? 0 : 1;
  }
  if (!has_oo) return 0;
  return R > f * sOO ? 1 : 0;
}

// One trial coarsening of one direction with the factor f: sweeps from the
// middle line down and up over the finest lines, writing the coarse level's
// flags into next (the first, last and middle flags are set already).
// cur are the current level's flags, s its steps.
LineStats trial(const double* x, int nf, const int* cur, int* next, const double* s, int nc, double f,
                double J) {
  const int m0 = nf / 2;
  int pm = 0;  // the middle line's index on the current level
  for (int t = 0; t < m0; ++t) pm += cur[t];

  int p = pm, inner = 1;
  for (int t = m0 - 1; t >= 1; --t) {
    if (!cur[t]) {
      next[t] = 0;
      continue;
    }
    --p;
    const bool has_oo = p - 1 > 0;
    const int flag = inner == 0 ? 1 : keep_line(s[p - 1], s[p], has_oo, has_oo ? s[p - 2] : 0.0, s[p + 1], f, J);
    next[t] = inner = flag;
  }
  p = pm;
  inner = 1;
  for (int t = m0 + 1; t <= nf - 2; ++t) {
    if (!cur[t]) {
      next[t] = 0;
      continue;
    }
    ++p;
    const bool has_oo = p + 1 < nc - 1;
    const int flag = inner == 0 ? 1 : keep_line(s[p], s[p - 1], has_oo, has_oo ? s[p + 1] : 0.0, s[p - 2], f, J);
    next[t] = inner = flag;
  }
  return line_stats(x, next, nf);
}

// The lines of one direction of the coarser level: the first trial with f1
// when it is nearly uniform (spread below 1.2), else the more uniform of the
// trials with f1 and f2.  In z, a direction that still has all its finest
// lines and lost fewer than 2 in the first trial tries f2 = 2.
LineStats choose_lines(int dir, const double* x, int nf, const int* cur, int* next, const double* s, int nc,
                       double f1, double& f2, double J) {
  const LineStats first = trial(x, nf, cur, next, s, nc, f1, J);
  if (first.spread() < 1.2) return first;
  if (dir == 2 && nc == nf && nc - first.count < 2) f2 = 2.0;
  const LineStats second = trial(x, nf, cur, next, s, nc, f2, J);
  if (second.spread() <= first.spread()) return second;
  return trial(x, nf, cur, next, s, nc, f1, J);
}

int floor_log2(int m) {
  int lg = 0;
  while (m > 1) {
    m >>= 1;
    ++lg;
  }
  return lg;
}

template <class T>
void size_to(std::vector<T>& v, std::size_t n) {
  if (v.size() != n) v.resize(n);
}

}  // namespace

int mg_init(const std::array<int, 3>& n, const MgLines& meshlines, std::vector<double>& dx,
            std::vector<double>& dy, std::vector<double>& dz, MgValues& mv, const MgParams& params,
            const MgBounds& bounds) {
  std::array<std::vector<double>*, 3> h{&dx, &dy, &dz};
  const int nsum = n[0] + n[1] + n[2];
  const std::array<int, 3> offset{0, n[0], n[0] + n[1]};
  mv.nlevels = 0;
  mv.maxlevels = 4 * floor_log2(std::max({n[0], n[1], n[2]}));
  int c = 0;
  try {
    for (int d = 0; d < 3; ++d)
      if (static_cast<int>(h[d]->size()) < n[d]) h[d]->resize(n[d]);
    if (static_cast<int>(mv.level_lines.size()) < mv.maxlevels) mv.level_lines.resize(mv.maxlevels);
    if (static_cast<int>(mv.level_mask.size()) < mv.maxlevels) mv.level_mask.resize(mv.maxlevels);
    for (int s = 0; s < mv.maxlevels; ++s) size_to(mv.level_mask[s], nsum);
  } catch (const std::bad_alloc&) {
    return 1;
  }
  if (mv.maxlevels < 1) return 5;
  std::fill(mv.level_mask[0].begin(), mv.level_mask[0].end(), 1);
  mv.level_lines[0] = n;

  for (int i = 0; i < mv.maxlevels - 1;) {
    const std::array<int, 3> cur = mv.level_lines[i];
    if (cur[0] <= 3 && cur[1] <= 3 && cur[2] <= 3) break;
    int* next = mv.level_mask[i + 1].data();
    const int* curm = mv.level_mask[i].data();
    std::fill(next, next + nsum, 0);
    for (int d = 0; d < 3; ++d) {
      next[offset[d]] = next[offset[d] + n[d] - 1] = next[offset[d] + n[d] / 2] = 1;
    }
    // The spread of level i: its largest step over its smallest.
    double J = inf, largest = 0;
    for (int d = 0; d < 3; ++d) {
      mg_mask_steps(meshlines[d].data(), curm + offset[d], n[d], h[d]->data());
      const LineStats st = line_stats(meshlines[d].data(), curm + offset[d], n[d]);
      J = std::min(J, st.hmin);
      largest = std::max(largest, st.hmax);
    }
    if (!(J < inf)) break;  // no positive step: nothing to coarsen
    const double I = largest / J;

    double f1 = 1.7, f2 = 1.6;
    std::array<int, 3> cn{};
    double s = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
      double U = inf, M = 0;
      for (int d = 0; d < 3; ++d) {
        const LineStats st = choose_lines(d, meshlines[d].data(), n[d], curm + offset[d], next + offset[d],
                                          h[d]->data(), cur[d], f1, f2, J);
        cn[d] = st.count;
        U = std::min(U, st.hmin);
        M = std::max(M, st.hmax);
      }
      s = M / U;
      // A coarsening that makes the grid less uniform than it was is tried
      // once more with a gentler first and a stronger second factor.
      const bool repeat = attempt == 0 && cn[0] < n[0] && cn[1] < n[1] && cn[2] < n[2] && f2 < 2.0 &&
                          s * 1.2 > I && s != 1.0;
      if (!repeat) break;
      f1 = 1.3;
      f2 = 2.0;
    }
    mv.level_lines[i + 1] = cn;
    bool go = true;
    if (cn[0] * cn[1] * cn[2] < 30) go = s <= I;
    if (cn[0] == 3 || cn[1] == 3 || cn[2] == 3) go = go && s <= I;
    if (cn == cur) break;
    if (!go) break;
    ++c;
    ++i;
  }
  if (c == 0) return 5;

  try {
    const int slots = std::max(mv.maxlevels, c + 1);
    for (auto* v : {&mv.level_A, &mv.level_factors, &mv.level_rhs, &mv.level_sol, &mv.level_work})
      if (static_cast<int>(v->size()) < slots) v->resize(slots);
    for (auto* v : {&mv.level_IA, &mv.level_JA})
      if (static_cast<int>(v->size()) < slots) v->resize(slots);
    size_to(mv.level_work[0], mg_free(n, bounds).n);
    for (int L = 1; L <= c; ++L) {
      const std::array<int, 3>& nl = mv.level_lines[L];
      const int nL = mg_free(nl, bounds).n;
      size_to(mv.level_A[L], 7 * static_cast<std::size_t>(nL));
      size_to(mv.level_IA[L], nL + 1);
      size_to(mv.level_JA[L], 7 * static_cast<std::size_t>(nL));
      for (auto* v : {&mv.level_factors[L], &mv.level_rhs[L], &mv.level_sol[L], &mv.level_work[L]})
        size_to(*v, nL);
      for (int d = 0; d < 3; ++d)
        mg_mask_steps(meshlines[d].data(), mv.level_mask[L].data() + offset[d], n[d], h[d]->data());
      mg_matrix(n, dx.data(), dy.data(), dz.data(), meshlines, nl, mv.level_A[L].data(), mv.level_IA[L].data(),
                mv.level_JA[L].data(), mv.level_factors[L].data(), bounds, params);
    }
    mv.nlevels = c + 1;
    if (params.solver == 1) {
      const int N = mg_free(n, bounds).n;
      for (auto* v : {&mv.cg_q, &mv.cg_r, &mv.cg_z, &mv.cg_p}) size_to(*v, N);
    }
  } catch (const std::bad_alloc&) {
    mv.nlevels = 0;
    return 1;
  }
  return 0;
}

void release_mgvalues(MgValues& mgvalues, const MgParams&) { mgvalues.nlevels = 0; }

}  // namespace vorix
