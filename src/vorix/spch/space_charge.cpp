// The ring-grid field at a particle, and the rescaling of the stored field
// when the bunch charge changes.
#include "vorix/spch/space_charge.h"

#include <algorithm>

#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/grid.h"
#include "vorix/core/push_lanes.h"
#include "vorix/core/spch.h"
#include "vorix/core/store.h"
#include "vorix/spch/splines.h"

namespace vorix {

namespace {

// Where a particle lies in the grid: its radial node n and longitudinal
// interval jz, and the rings whose values along z the interpolation needs.
struct Place {
  int n, jz;
  bool guard_z;  // jz is a guard interval: extrapolate from the planes jz, jz + 1
  double z, r;
  int lo, hi;    // rings lo .. hi
};

// One field component at the particle: the values along z on the rings
// around it (the spline pieces of interval jz, or the extrapolation from the
// planes jz and jz + 1 in a guard interval), then across the rings.  `odd`
// for Er and B_phi, which change sign through the axis; Ez is even.
[[gnu::always_inline]] inline double component(const fortio::Array<double, 2>& x,
                                               const fortio::Array<double, 3>& c, bool odd,
                                               const Place& p) {
  double v[4];  // rings lo .. hi
  if (!p.guard_z) {
    const double* q = &c(1, p.lo, p.jz);
    for (int k = 0; k <= p.hi - p.lo; ++k, q += 4) v[k] = q[0] + (q[1] + (q[2] + q[3] * p.z) * p.z) * p.z;
  } else {
    const auto& zb = spch.z_binc;
    const double h = zb(2, p.jz), dz = p.z - zb(1, p.jz);
    const double* a = &x(p.lo, p.jz);
    const double* b = &x(p.lo, p.jz + 1);
    for (int k = 0; k <= p.hi - p.lo; ++k) v[k] = radial(a[k], b[k], h, dz, p.jz);
  }
  const int n = p.n;
  if (n == grid.nrad + 1) return radial(v[0], v[1], spch.r_binc(2, n), p.r - spch.r_binc(1, n), n);
  double f0, f1, f2, f3;
  int i0;
  if (n >= 2) {  // rings n - 1 .. n + 2
    f1 = v[1];
    f2 = v[2];
    f3 = v[3];
    // In a guard interval the inner neighbour is the node itself.
    if (p.guard_z) {
      f0 = f1;
      i0 = n;
    } else {
      f0 = v[0];
      i0 = n - 1;
    }
  } else if (n == 1) {  // rings 1 .. 3
    f1 = v[0];
    f2 = v[1];
    f3 = v[2];
    f0 = odd ? -f1 : f1;
    i0 = 1;
  } else {  // rings 1 .. 2, mirrored through the axis
    f2 = v[0];
    f3 = v[1];
    f1 = odd ? -f2 : f2;
    f0 = odd ? -f3 : f3;
    i0 = 1;
  }
  double f;
  r_spline(f, f0, f1, f2, f3, i0, n, n + 1, p.r);
  return f;
}

// The node and interval of a point, searched from the hints, which are
// written back; an active particle (status above 1) beyond the last radial
// node or in a guard interval sets l_new_field.
[[gnu::always_inline]] inline Place place_of(double z, double r, int& hint_n, int& hint_jz, int status) {
  const Spch& s = spch;
  const int nrad = grid.nrad, nlong = grid.nlong;

  // Radial node at or below the particle, from its last one (never above
  // NRAD + 1; a hint below the axis node counts as the axis node).
  int n = std::clamp(hint_n, 0, nrad + 1);
  if (r < s.r_binc(1, n)) {
    while (n > 0 && r < s.r_binc(1, n)) --n;
  } else if (n <= nrad && r > s.r_binc(1, n + 1)) {
    ++n;
    while (n <= nrad && r >= s.r_binc(1, n + 1)) ++n;
  }
  hint_n = n;

  // Longitudinal interval: -1 .. nlong + 1 is the spline range, -2 and
  // nlong + 2 are the guard intervals beyond its ends.
  int jz = std::clamp(hint_jz, -2, nlong + 2);
  if (jz >= -1 && z < s.z_binc(1, jz)) {
    --jz;
    while (jz > -2 && z < s.z_binc(1, jz)) --jz;
  } else if (jz <= nlong + 1 && z >= s.z_binc(1, jz + 1)) {
    ++jz;
    while (jz < nlong + 2 && z > s.z_binc(1, jz + 1)) ++jz;
  }
  hint_jz = jz;

  Place p;
  p.n = n;
  p.jz = jz;
  p.guard_z = jz == -2 || jz == nlong + 2;
  p.z = z;
  p.r = r;
  if ((p.guard_z || n == nrad + 1) && status > 1) contrl.l_new_field = true;
  if (n == nrad + 1) {
    p.lo = n;
    p.hi = n + 1;
  } else {
    p.lo = n >= 2 ? n - 1 : 1;
    p.hi = n >= 1 ? n + 2 : 2;
  }
  return p;
}

// Er, Ez and B_phi at a placed point, as getsp_ch gives them.
[[gnu::always_inline]] inline void fields_at(const Place& p, double& er, double& ez, double& bfi) {
  const Spch& s = spch;
  er = component(s.er, s.c_er, true, p) * s.er_scale;
  ez = component(s.ez, s.c_ez, false, p) * s.ez_scale;
  if (contrl.linert)
    bfi = component(s.bfi, s.c_bfi, true, p) * s.er_scale;
  else
    bfi = emitt.beta_mean * er;
}

// The node geometry of the points inside the grid (node n): hm =
// r_binc(2, n - 1), r_binc(1..6, n) and hp = r_binc(2, n + 1), lane by lane.
struct RingNodes {
  alignas(64) double hm[ring_block], g[6][ring_block], hp[ring_block];
};

// One component in lanes at the points inside the grid (not in a guard
// interval, node 2 .. NRAD): from the values v[k] of the pieces along z on
// the rings n - 1 + k, the cubic Hermite form across them, the operations
// of r_spline in its order, times the scale factor.
[[gnu::always_inline]] inline void component_lanes(const double (*v)[ring_block], const RingNodes& nodes,
                                                   const double* r, double scale, double* out) {
  for (int j = 0; j < ring_block; ++j) {
    const double f0 = v[0][j], f1 = v[1][j], f2 = v[2][j], f3 = v[3][j];
    const double hm = nodes.hm[j], h = nodes.g[1][j], hp = nodes.hp[j];
    const double s = (f2 - f1) / h;
    const double u = ((f1 - f0) / hm + s) / 2;
    const double w = (s + (f3 - f2) / hp) / 2;
    const double c4 = (f2 - f1 - (u + w) * h / 2) / nodes.g[3][j];
    const double c3 = (w - u) / (2 * h) - 1.5 * c4 * nodes.g[2][j];
    const double c2 = u - 2 * c3 * nodes.g[0][j] - 3 * c4 * nodes.g[4][j];
    const double c1 = f1 - u * nodes.g[0][j] + c3 * nodes.g[4][j] + 2 * c4 * nodes.g[5][j];
    const double x = r[j];
    out[j] = (c1 + (c2 + (c3 + c4 * x) * x) * x) * scale;
  }
}

// The block: each point placed as getsp_ch places it; the points inside the
// grid in lanes, the others one by one.
[[gnu::always_inline]] inline void block_lanes(int n, const double* z, const double* r, int* hint_n, int* hint_jz,
                                               const int* status, RingBlockField& out) {
  constexpr int B = ring_block;
  const Spch& s = spch;
  const int nrad = grid.nrad;
  bool inside[B];
  int at_n[B], at_jz[B];
  int first = -1;
  for (int j = 0; j < n; ++j) {
    const Place p = place_of(z[j], r[j], hint_n[j], hint_jz[j], status[j]);
    inside[j] = !p.guard_z && p.n >= 2 && p.n <= nrad;
    at_n[j] = p.n, at_jz[j] = p.jz;
    if (inside[j] && first < 0) first = j;
    out.efi[j] = out.br[j] = out.bz[j] = 0;
    if (!inside[j]) fields_at(p, out.er[j], out.ez[j], out.bfi[j]);
  }
  if (first < 0) return;
  // The lanes outside the grid, and those beyond the block's points, take
  // the nodes of the first point inside.
  alignas(64) double zz[B], rr[B];
  RingNodes nodes;
  for (int j = 0; j < B; ++j) {
    const int k = j < n && inside[j] ? j : first;
    zz[j] = z[k], rr[j] = r[k];
    at_n[j] = at_n[k], at_jz[j] = at_jz[k];
    const double* q = &s.r_binc(1, at_n[j]);
    nodes.hm[j] = q[1 - 6];
    for (int m = 0; m < 6; ++m) nodes.g[m][j] = q[m];
    nodes.hp[j] = q[1 + 6];
  }
  // The pieces along z of the four rings about each point, as `component`
  // evaluates them.
  alignas(64) double v[4][B];
  auto ring_values = [&](const fortio::Array<double, 3>& c) {
    for (int j = 0; j < B; ++j) {
      const double* q = &c(1, at_n[j] - 1, at_jz[j]);
      for (int k = 0; k < 4; ++k, q += 4) v[k][j] = q[0] + (q[1] + (q[2] + q[3] * zz[j]) * zz[j]) * zz[j];
    }
  };
  alignas(64) double er[B], ez[B], bfi[B];
  ring_values(s.c_er);
  component_lanes(v, nodes, rr, s.er_scale, er);
  ring_values(s.c_ez);
  component_lanes(v, nodes, rr, s.ez_scale, ez);
  if (contrl.linert) {
    ring_values(s.c_bfi);
    component_lanes(v, nodes, rr, s.er_scale, bfi);
  } else {
    for (int j = 0; j < B; ++j) bfi[j] = emitt.beta_mean * er[j];
  }
  for (int j = 0; j < n; ++j)
    if (inside[j]) out.er[j] = er[j], out.ez[j] = ez[j], out.bfi[j] = bfi[j];
}

[[gnu::target("avx512f")]] void block_avx512(int n, const double* z, const double* r, int* hn, int* hj, const int* st,
                                             RingBlockField& out) {
  block_lanes(n, z, r, hn, hj, st, out);
}
[[gnu::target("avx2")]] void block_avx2(int n, const double* z, const double* r, int* hn, int* hj, const int* st,
                                        RingBlockField& out) {
  block_lanes(n, z, r, hn, hj, st, out);
}
void block_sse2(int n, const double* z, const double* r, int* hn, int* hj, const int* st, RingBlockField& out) {
  block_lanes(n, z, r, hn, hj, st, out);
}

}  // namespace

void getsp_ch(double z, double r, double& er, double& efi, double& ez, double& br, double& bfi,
              double& bz) {
  auto& u = spch_test_field;
  if (u.on) {
    u.zrel = z;
    u.rrel = r;
    er = u.er, efi = u.efi, ez = u.ez, br = u.br, bfi = u.bfi, bz = u.bz;
    return;
  }
  efi = br = bz = 0;
  if (contrl.l_few_part) {
    er = ez = bfi = 0;
    return;
  }
  auto& hint = vector.iyvec;
  const Place p = place_of(z, r, hint(4), hint(5), hint(3));
  fields_at(p, er, ez, bfi);
}

void getsp_ch_block(int n, const double* z, const double* r, int* hint_n, int* hint_jz, const int* status,
                    RingBlockField& out) {
  auto& u = spch_test_field;
  if (u.on || contrl.l_few_part) {
    for (int j = 0; j < n; ++j) {
      out.er[j] = u.on ? u.er : 0.0, out.efi[j] = u.on ? u.efi : 0.0, out.ez[j] = u.on ? u.ez : 0.0;
      out.br[j] = u.on ? u.br : 0.0, out.bfi[j] = u.on ? u.bfi : 0.0, out.bz[j] = u.on ? u.bz : 0.0;
    }
    if (u.on && n > 0) u.zrel = z[n - 1], u.rrel = r[n - 1];
    return;
  }
  switch (push_lanes.isa) {
    case LaneIsa::avx512: block_avx512(n, z, r, hint_n, hint_jz, status, out); break;
    case LaneIsa::avx2: block_avx2(n, z, r, hint_n, hint_jz, status, out); break;
    default: block_sse2(n, z, r, hint_n, hint_jz, status, out); break;
  }
}

void q_scale() {
  const double q_old = emitt.qsum(0);
  emitt.qsum(0) += emitt.dq_pending;
  if (grid.l_qscale && contrl.l_spch_on && q_old != 0.0) {
    const double f = emitt.qsum(0) / q_old;
    spch.er_scale *= f;
    spch.ez_scale *= f;
    spch.cez *= f;
  }
  contrl.l_q_change = false;
}

}  // namespace vorix
