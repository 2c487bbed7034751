// The ring grid of the cylindrical space-charge solver and the binning of the
// bunch into its cells.  Radii are measured from the bunch axis (xmean,
// ymean), longitudinal positions from the bunch mean z; lengths in m,
// charges in nC, momenta as beta*gamma.
#include "vorix/spch/setup_field.h"

#include <algorithm>
#include <cmath>

#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/numutil.h"
#include "vorix/core/spch.h"
#include "vorix/core/store.h"
#include "vorix/core/zdump.h"
#include "vorix/parallel/chunk_sums.h"
#include "vorix/parallel/exact_sum.h"
#include "vorix/parallel/parallel.h"
#include "vorix/spch/cell_merge.h"
#include "vorix/spch/mirror.h"
#include "vorix/spch/ring_field.h"
#include "vorix/spch/set_scale.h"

namespace vorix {

namespace {

// The binning's sums: the cell charges and the bunch's charge and momenta.
struct BinSums {
  ExactGrid cells;
  ChunkSums<5> sums;
};
VORIX_BLOCK(BinSums, bin_sums)

struct Extent {
  int counted = 0;   // active particles
  double d = 0;      // distance of the tail from the cathode, 0 during emission [m]
  double q_max = 0;  // largest |charge| of the own particles
};

// Front and back of the grid, its radial extent and the squared radius of
// every particle that enters them.  Active particles (status 2 and above)
// are counted and set both extents, except that with a pending transition
// those at or beyond "Z_TRANS" do not widen the grid; particles still
// waiting at the cathode (-3 to -1) widen it radially, while the grid starts
// at the cathode.
Extent bunch_extent() {
  const Contrl& c = contrl;
  Grid& g = grid;
  Vector& v = vector;
  auto& rad2 = spch.rad2;
  const int n = input.n_part;
  if (!rad2.allocated() || rad2.extent(1) != n) rad2.allocate(fortio::Bounds{0, n - 1});
  const double xm = emitt.xmean(0), ym = emitt.ymean(0), zm = emitt.zmean(0);
  Extent e;
  double zmin = zm, zmax = zm, r2max = 0;
  // Each process its own columns; an empty block gives the bunch centre.
  const int first = own_first(), last = own_last(n);
  for (int i = first; i <= last; ++i) {
    e.q_max = std::max(e.q_max, std::abs(v.pvec(8, i)));
    const int st = v.ivec(3, i);
    const bool active = st >= 2;
    if (!active && !(c.l_emission && st >= -3 && st <= -1)) continue;
    const double dx = v.pvec(1, i) - xm, dy = v.pvec(2, i) - ym;
    const double r2 = dx * dx + dy * dy;
    rad2(i) = r2;
    if (!active) {
      r2max = std::max(r2max, r2);
      continue;
    }
    ++e.counted;
    const double z = v.pvec(3, i);
    if (!(c.l_trans_prep && z >= g.z_trans)) r2max = std::max(r2max, r2);
    zmin = std::min(zmin, z);
    zmax = std::max(zmax, z);
  }
  if (par_divided()) {
    par_allreduce(ParOp::sum, e.counted);
    par_allreduce(ParOp::min, zmin);
    par_allreduce(ParOp::max, zmax, r2max);
  }
  g.z_front = zmax - zm;
  g.z_back = c.l_emission ? zdump.z_cathode - zm : zmin - zm;
  e.d = c.l_emission ? 0.0 : zmin - zdump.z_cathode;
  g.r_max = srt(r2max, "charge 2");
  return e;
}

// Rings: ring 1 is "CELL_VAR" times as wide as ring NRAD, the widths fall
// linearly in between and add up to r_max; the two rings beyond the edge
// take the width of ring 1.  Node k sits in the middle of ring k, node 0 is
// the mirror of node 1 at the axis.
void rings() {
  const int n = grid.nrad;
  const double c = grid.cell_var;
  const double w0 = 2 * grid.r_max / ((1 + c) * n);
  auto width = [&](int j) {
    if (j == 1 || j > n) return c * w0;
    return w0 * (1 + (c - 1) * (n - j) / (n - 1));
  };
  auto& rb = spch.r_bin;
  auto& rc = spch.r_binc;
  rb(1) = 0;
  for (int j = 1; j <= n + 1; ++j) rb(j + 1) = rb(j) + width(j);
  rc(1, 0) = -width(1) / 2;
  for (int k = 1; k <= n + 2; ++k) rc(1, k) = rb(k) + width(k) / 2;
  for (int k = 0; k <= n + 1; ++k) {
    const double rk = rc(1, k), rk1 = rc(1, k + 1);
    rc(2, k) = rk1 - rk;
    rc(3, k) = rk + rk1;
    rc(4, k) = -(rc(2, k) * rc(2, k) * rc(2, k)) / 2;
    rc(5, k) = rk * rk;
    rc(6, k) = rk * rk * rk;
  }
}

// Longitudinal cells: "NLONG_IN" cells over the bunch, fewer and longer ones
// when "MIN_GRID" asks for cells of at least its length (three more than fit,
// so the cells stay shorter than "MIN_GRID"), or "MIN_GRID_TRANS" during a
// pending transition.  The arrays hold "NLONG_IN" cells, so the count never
// exceeds it.  Cells 1 to nlong span the bunch, three lie behind the tail and
// two in front of the head.  Returns the cell length.
double cells() {
  Grid& g = grid;
  const double len = g.z_front - g.z_back;
  int nlong = g.nlong_in;
  double dz = len / g.nlong_in;
  if (g.min_grid > 3 * dz) {
    nlong = static_cast<int>(std::floor(len / g.min_grid)) + 3;
    dz = len / nlong;
  }
  if (contrl.l_trans_prep && !contrl.l_emission && g.min_grid_trans > dz && g.min_grid_trans != 0) {
    nlong = static_cast<int>(std::floor(len / g.min_grid_trans)) + 1;
    dz = len / nlong;
  }
  if (nlong > g.nlong_in) {
    nlong = g.nlong_in;
    dz = len / nlong;
  }
  g.nlong = nlong;
  for (int j = -2; j <= nlong + 3; ++j) spch.z_bin(j) = g.z_back + (j - 1) * dz;
  return dz;
}

bool selected(int st, int pass) {
  if (!contrl.l_melange) return st >= 2;
  if (pass == 1) return st == 3 || st == 5;
  return st == 3 * pass + 1;
}

}  // namespace

// Each selected particle puts its whole charge into the ring cell that holds
// it; the searches start from the cells where the field interpolation last
// found the particle.  Particles beyond the grid's ends go to its first or
// last cell, those beyond its radius to the outermost ring.  The bunch
// charge and the mean momenta, weighted by |q| so that charges of both signs
// count, are recomputed from the binned particles.
PassMomenta bin_charge(int pass) {
  double q_max = 0;
  for (int i = own_first(), last = own_last(input.n_part); i <= last; ++i)
    q_max = std::max(q_max, std::abs(vector.pvec(8, i)));
  return bin_charge(pass, q_max);
}

PassMomenta bin_charge(int pass, double q_max) {
  const Contrl& c = contrl;
  const Grid& g = grid;
  const Vector& v = vector;
  Spch& s = spch;
  const int nrad = g.nrad, nlong = g.nlong;
  const double zm = emitt.zmean(0);
  // The charges of the cells as exact sums, the bunch sums chunk by chunk,
  // so that they do not depend on the division of the bunch.
  BinSums& b = bin_sums;
  const int first = own_first(), last = own_last(input.n_part);
  if (b.cells.size() != static_cast<long>(s.s_charge.size())) b.cells.resize(static_cast<long>(s.s_charge.size()));
  b.cells.start(q_max);
  b.sums.start(input.n_part);
  const long lo_r = s.s_charge.lbound(1), lo_z = s.s_charge.lbound(2), ext_r = s.s_charge.extent(1);
  for (int i = first; i <= last; ++i) {
    const double z = v.pvec(3, i);
    if (c.l_transition && z > g.z_trans) continue;  // its charge is on the 3D grid
    if (!selected(v.ivec(3, i), pass)) continue;
    const double r = srt(s.rad2(i), "charge 4");
    int ir = std::clamp(v.ivec(4, i), 1, nrad);
    if (s.r_bin(ir) <= r) {
      while (s.r_bin(ir + 1) <= r && ir < nrad) ++ir;
    } else {
      --ir;
      while (r < s.r_bin(ir)) --ir;
    }
    const double zeta = z - zm;
    int jz = std::clamp(v.ivec(5, i), 1, nlong);
    if (s.z_bin(jz) <= zeta || jz == 1) {
      while (s.z_bin(jz + 1) <= zeta && jz < nlong) ++jz;
    } else {
      --jz;
      while (zeta < s.z_bin(jz) && jz > 1) --jz;
    }
    const double q = v.pvec(8, i), aq = std::abs(q);
    b.cells.add((ir - lo_r) + (jz - lo_z) * ext_r, q);
    b.sums.add(i, {q, aq, v.pvec(4, i) * aq, v.pvec(5, i) * aq, v.pvec(6, i) * aq});
  }
  b.cells.reduce();
  double* charge = s.s_charge.data();
  for (long c = 0; c < b.cells.size(); ++c) charge[c] = b.cells.value(c);
  const auto [q_bunch, sq, sx, sy, sz] = b.sums.total();
  emitt.qsum(0) = q_bunch;
  PassMomenta m;
  if (sq > 0) {
    const double px = sx / sq, py = sy / sq, pz = sz / sq;
    m.gam = std::sqrt(1 + px * px + py * py + pz * pz);
    m.bgz = pz;
    emitt.gam_mean = m.gam;
    emitt.beta_mean = pz / m.gam;
  } else {
    emitt.gam_mean = 1;
    emitt.beta_mean = 0;
  }
  return m;
}

void setup_field() {
  Contrl& c = contrl;
  Emitt& e = emitt;
  if (c.l_melange) spch.mel_mirror.fill(0);
  mirror_switch_off();
  const double q_in = e.qsum(0), gam_in = e.gam_mean, beta_in = e.beta_mean;
  c.l_few_part = false;

  const Extent ext = bunch_extent();
  if (transition_check()) return;
  // A bunch on the axis has rings of no width and so no field.
  if (grid.z_back >= grid.z_front || ext.counted < 6 || grid.r_max == 0) {
    c.l_few_part = true;
    return;
  }

  rings();
  const double dz = cells();
  const int passes = c.l_melange ? c.melange : 1;
  for (int pass = 1; pass <= passes; ++pass) {
    const PassMomenta m = bin_charge(pass, ext.q_max);
    if (c.l_merge) merge_charge();
    pass_field(pass, m.gam, m.bgz, dz, ext.d);
  }
  final_field(dz, ext.d);
  // The classes' own values served their passes; the reference of the
  // whole bunch is its values on entry.
  if (c.l_melange) {
    e.qsum(0) = q_in;
    e.gam_mean = gam_in;
    e.beta_mean = beta_in;
  }
  scaling_reference();
}

}  // namespace vorix
