// The ring-grid field at a particle, and the rescaling of the stored field
// when the bunch charge changes.
#include "vorix/spch/space_charge.h"

#include <algorithm>

#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/grid.h"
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
  const Spch& s = spch;
  const int nrad = grid.nrad, nlong = grid.nlong;
  auto& hint = vector.iyvec;

  // Radial node at or below the particle, from its last one (never above
  // NRAD + 1; a hint below the axis node counts as the axis node).
  int n = std::clamp(hint(4), 0, nrad + 1);
  if (r < s.r_binc(1, n)) {
    while (n > 0 && r < s.r_binc(1, n)) --n;
  } else if (n <= nrad && r > s.r_binc(1, n + 1)) {
    ++n;
    while (n <= nrad && r >= s.r_binc(1, n + 1)) ++n;
  }
  hint(4) = n;

  // Longitudinal interval: -1 .. nlong + 1 is the spline range, -2 and
  // nlong + 2 are the guard intervals beyond its ends.
  int jz = std::clamp(hint(5), -2, nlong + 2);
  if (jz >= -1 && z < s.z_binc(1, jz)) {
    --jz;
    while (jz > -2 && z < s.z_binc(1, jz)) --jz;
  } else if (jz <= nlong + 1 && z >= s.z_binc(1, jz + 1)) {
    ++jz;
    while (jz < nlong + 2 && z > s.z_binc(1, jz + 1)) ++jz;
  }
  hint(5) = jz;

  Place p;
  p.n = n;
  p.jz = jz;
  p.guard_z = jz == -2 || jz == nlong + 2;
  p.z = z;
  p.r = r;
  if ((p.guard_z || n == nrad + 1) && hint(3) > 1) contrl.l_new_field = true;
  if (n == nrad + 1) {
    p.lo = n;
    p.hi = n + 1;
  } else {
    p.lo = n >= 2 ? n - 1 : 1;
    p.hi = n >= 1 ? n + 2 : 2;
  }

  er = component(s.er, s.c_er, true, p) * s.er_scale;
  ez = component(s.ez, s.c_ez, false, p) * s.ez_scale;
  if (contrl.linert)
    bfi = component(s.bfi, s.c_bfi, true, p) * s.er_scale;
  else
    bfi = emitt.beta_mean * er;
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
