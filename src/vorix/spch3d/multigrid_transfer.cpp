#include "vorix/spch3d/multigrid_transfer.h"

#include <algorithm>

#include "vorix/spch3d/multigrid_levels.h"

namespace vorix {

namespace {

// Which lines of F, by F's own line index, C keeps: x from 0, y from n[0],
// z from n[0] + n[1] of the solver's scratch.
struct Kept {
  const int* x;
  const int* y;
  const int* z;
};

Kept kept_lines(const std::array<int, 3>& n, const int* mask_f, const int* mask_c) {
  std::vector<int>& k = mg_solver.line_kept;
  const std::size_t nsum = static_cast<std::size_t>(n[0]) + n[1] + n[2];
  if (k.size() < nsum) k.resize(nsum);
  int t0 = 0;
  for (int d = 0; d < 3; ++d) {
    int p = t0;
    for (int t = t0; t < t0 + n[d]; ++t)
      if (mask_f[t]) k[p++] = mask_c[t];
    t0 += n[d];
  }
  return {k.data(), k.data() + n[0], k.data() + n[0] + n[1]};
}

// The offsets of the fine-only neighbours of one coarse node, per direction.
struct Neighbours {
  int xo[2], yo[2], zo[2];
  int nx1 = 0, ny1 = 0, nz1 = 0;
};

// Calls visit(c, f, neighbours) for every coarse node, c its number on C and
// f its number on F.
template <class Visit>
void for_coarse_nodes(const std::array<int, 3>& n, const std::array<int, 3>& nf, const int* mask_f,
                      const int* mask_c, const MgBounds& bd, Visit&& visit) {
  const Kept kept = kept_lines(n, mask_f, mask_c);
  const MgFree fr = mg_free(nf, bd);
  const int is = bd.xlow_skip, ie = nf[0] - 1 - bd.xupp_skip;
  const int js = bd.ylow_skip, je = nf[1] - 1 - bd.yupp_skip;
  const int ks = bd.zlow_skip, ke = nf[2] - 1 - bd.zupp_skip;
  Neighbours nb;
  int f = 0, c = 0;
  for (int k = ks; k <= ke; ++k) {
    if (!kept.z[k]) {
      f += fr.p;
      continue;
    }
    nb.nz1 = 0;
    if (bd.zlow_skip == 1 && k > 0 && !kept.z[k - 1]) nb.zo[nb.nz1++] = -fr.p;
    if (bd.zupp_skip == 1 && k < nf[2] - 1 && !kept.z[k + 1]) nb.zo[nb.nz1++] = fr.p;
    for (int j = js; j <= je; ++j) {
      if (!kept.y[j]) {
        f += fr.nxi;
        continue;
      }
      nb.ny1 = 0;
      if (j > 0 && !kept.y[j - 1]) nb.yo[nb.ny1++] = -fr.nxi;
      if (j < nf[1] - 1 && !kept.y[j + 1]) nb.yo[nb.ny1++] = fr.nxi;
      for (int i = is; i <= ie; ++i, ++f) {
        if (!kept.x[i]) continue;
        nb.nx1 = 0;
        if (i > 0 && !kept.x[i - 1]) nb.xo[nb.nx1++] = -1;
        if (i < nf[0] - 1 && !kept.x[i + 1]) nb.xo[nb.nx1++] = 1;
        visit(c++, f, nb);
      }
    }
  }
}

// Sum of the fine-only face neighbours' values.
double face_sum(const double* fine, int f, const Neighbours& nb) {
  double s = 0;
  for (int a = 0; a < nb.nx1; ++a) s += fine[f + nb.xo[a]];
  for (int b = 0; b < nb.ny1; ++b) s += fine[f + nb.yo[b]];
  for (int g = 0; g < nb.nz1; ++g) s += fine[f + nb.zo[g]];
  return s;
}

// A restriction: the coarse vector cleared, then every coarse node gets its
// own fine value when it has no fine-only neighbour, else weigh(f, nb, r0).
template <class Weigh>
void restrict_by(const std::array<int, 3>& n, const std::array<int, 3>& nf, const std::array<int, 3>& nc,
                 const int* mask_f, const int* mask_c, const double* fine, double* coarse, const MgBounds& bd,
                 Weigh&& weigh) {
  std::fill(coarse, coarse + mg_free(nc, bd).n, 0.0);
  for_coarse_nodes(n, nf, mask_f, mask_c, bd, [&](int c, int f, const Neighbours& nb) {
    const double r0 = fine[f];
    coarse[c] = nb.nx1 + nb.ny1 + nb.nz1 == 0 ? r0 : weigh(f, nb, r0);
  });
}

// A fine node on a line q of one direction that C leaves out: the value
// between its neighbours at f - o and f + o on the lines q - 1 and q + 1,
// weighted by the steps h; across a Dirichlet plane the neighbour is 0.
inline void between(double* fine, int f, int q, int first, int last, const double* h, int o, bool low_dirichlet,
                    bool upp_dirichlet) {
  const double hL = h[q - 1], hR = h[q];
  const double vL = q == first && low_dirichlet ? 0.0 : fine[f - o];
  const double vR = q == last && upp_dirichlet ? 0.0 : fine[f + o];
  fine[f] = (hR * vL + hL * vR) / (hL + hR);
}

}  // namespace

void restrict_full(const std::array<int, 3>& n, const std::array<int, 3>& nf, const std::array<int, 3>& nc,
                   const int* mask_f, const int* mask_c, const double* fine, double* coarse,
                   const MgBounds& bounds) {
  restrict_by(n, nf, nc, mask_f, mask_c, fine, coarse, bounds, [&](int f, const Neighbours& nb, double r0) {
    double s2 = 0, s3 = 0;
    for (int a = 0; a < nb.nx1; ++a)
      for (int b = 0; b < nb.ny1; ++b) s2 += fine[f + nb.xo[a] + nb.yo[b]];
    for (int a = 0; a < nb.nx1; ++a)
      for (int g = 0; g < nb.nz1; ++g) s2 += fine[f + nb.xo[a] + nb.zo[g]];
    for (int b = 0; b < nb.ny1; ++b)
      for (int g = 0; g < nb.nz1; ++g) s2 += fine[f + nb.yo[b] + nb.zo[g]];
    for (int a = 0; a < nb.nx1; ++a)
      for (int b = 0; b < nb.ny1; ++b)
        for (int g = 0; g < nb.nz1; ++g) s3 += fine[f + nb.xo[a] + nb.yo[b] + nb.zo[g]];
    return (r0 + face_sum(fine, f, nb) / 2 + s2 / 4 + s3 / 8) / 8 * (2 - nb.nx1 / 2.0) * (2 - nb.ny1 / 2.0) *
           (2 - nb.nz1 / 2.0);
  });
}

void restrict_half(const std::array<int, 3>& n, const std::array<int, 3>& nf, const std::array<int, 3>& nc,
                   const int* mask_f, const int* mask_c, const double* fine, double* coarse,
                   const MgBounds& bounds) {
  restrict_by(n, nf, nc, mask_f, mask_c, fine, coarse, bounds, [&](int f, const Neighbours& nb, double r0) {
    return (face_sum(fine, f, nb) / (nb.nx1 + nb.ny1 + nb.nz1) + r0) / 2;
  });
}

void interpol(const std::array<int, 3>& n, const std::array<int, 3>& nf, const std::array<int, 3>& nc,
              const int* mask_f, const int* mask_c, double* fine, const double* coarse,
              const MgLines& meshlines, const MgBounds& bd) {
  std::array<std::vector<double>*, 3> h{&mg_solver.dx, &mg_solver.dy, &mg_solver.dz};
  int t0 = 0;
  for (int d = 0; d < 3; ++d) {
    if (static_cast<int>(h[d]->size()) < n[d]) h[d]->resize(n[d]);
    mg_mask_steps(meshlines[d].data(), mask_f + t0, n[d], h[d]->data());
    t0 += n[d];
  }
  const MgFree fr = mg_free(nf, bd);
  std::fill(fine, fine + fr.n, 0.0);
  for_coarse_nodes(n, nf, mask_f, mask_c, bd, [&](int c, int f, const Neighbours&) { fine[f] = coarse[c]; });
  const Kept kept = kept_lines(n, mask_f, mask_c);
  const std::array<int, 3> lo{bd.xlow_skip, bd.ylow_skip, bd.zlow_skip};
  const std::array<int, 3> hi{nf[0] - 1 - bd.xupp_skip, nf[1] - 1 - bd.yupp_skip, nf[2] - 1 - bd.zupp_skip};
  const int nxi = fr.nxi, P = fr.p;
  const bool xl = bd.xlow_skip == 1, xu = bd.xupp_skip == 1, yl = bd.ylow_skip == 1, yu = bd.yupp_skip == 1;
  const bool zl = bd.zlow_skip == 1, zu = bd.zupp_skip == 1;
  auto row_start = [&](int j, int k) { return (k - lo[2]) * P + (j - lo[1]) * nxi - lo[0]; };
  // x: the rows whose y and z lines C keeps.
  for (int k = lo[2]; k <= hi[2]; ++k) {
    if (!kept.z[k]) continue;
    for (int j = lo[1]; j <= hi[1]; ++j) {
      if (!kept.y[j]) continue;
      const int row = row_start(j, k);
      for (int i = lo[0]; i <= hi[0]; ++i)
        if (!kept.x[i]) between(fine, row + i, i, lo[0], hi[0], h[0]->data(), 1, xl, xu);
    }
  }
  // y: the rows C leaves out, on the planes it keeps.
  for (int k = lo[2]; k <= hi[2]; ++k) {
    if (!kept.z[k]) continue;
    for (int j = lo[1]; j <= hi[1]; ++j) {
      if (kept.y[j]) continue;
      const int row = row_start(j, k);
      for (int i = lo[0]; i <= hi[0]; ++i) between(fine, row + i, j, lo[1], hi[1], h[1]->data(), nxi, yl, yu);
    }
  }
  // z: the planes C leaves out.
  for (int k = lo[2]; k <= hi[2]; ++k) {
    if (kept.z[k]) continue;
    for (int j = lo[1]; j <= hi[1]; ++j) {
      const int row = row_start(j, k);
      for (int i = lo[0]; i <= hi[0]; ++i) between(fine, row + i, k, lo[2], hi[2], h[2]->data(), P, zl, zu);
    }
  }
}

}  // namespace vorix
