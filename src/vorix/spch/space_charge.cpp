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

// One field component at the particle: the values along z on the rings
// around it (the spline pieces of interval jz, or the extrapolation from the
// planes jz and jz + 1 in a guard interval), then across the rings.  `odd`
// for Er and B_phi, which change sign through the axis; Ez is even.
double component(const fortio::Array<double, 2>& x, const fortio::Array<double, 3>& c, bool odd,
                 int n, int jz, bool guard_z, double z, double r) {
  const auto& zb = spch.z_binc;
  auto along_z = [&](int k) {
    if (!guard_z) return poly(c, k, jz, z);
    return radial(x(k, jz), x(k, jz + 1), zb(2, jz), z - zb(1, jz), jz);
  };
  const int nrad = grid.nrad;
  if (n == nrad + 1)
    return radial(along_z(n), along_z(n + 1), spch.r_binc(2, n), r - spch.r_binc(1, n), n);
  double f0, f1, f2, f3;
  int i0 = n - 1;
  if (n >= 2) {
    f3 = along_z(n + 2);
    f2 = along_z(n + 1);
    f1 = along_z(n);
    // In a guard interval the inner neighbour is the node itself.
    if (guard_z) {
      f0 = f1;
      i0 = n;
    } else {
      f0 = along_z(n - 1);
    }
  } else if (n == 1) {
    f3 = along_z(3);
    f2 = along_z(2);
    f1 = along_z(1);
    f0 = odd ? -f1 : f1;
    i0 = 1;
  } else {
    f3 = along_z(2);
    f2 = along_z(1);
    f1 = odd ? -f2 : f2;
    f0 = odd ? -f3 : f3;
    i0 = 1;
  }
  double f;
  r_spline(f, f0, f1, f2, f3, i0, n, n + 1, r);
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

  const bool guard_z = jz == -2 || jz == nlong + 2;
  if ((guard_z || n == nrad + 1) && hint(3) > 1) contrl.l_new_field = true;

  er = component(s.er, s.c_er, true, n, jz, guard_z, z, r) * s.er_scale;
  ez = component(s.ez, s.c_ez, false, n, jz, guard_z, z, r) * s.ez_scale;
  if (contrl.linert)
    bfi = component(s.bfi, s.c_bfi, true, n, jz, guard_z, z, r) * s.er_scale;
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
