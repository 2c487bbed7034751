// The field stages of the ring-grid computation.  The field is computed in
// the rest frame of the bunch, where a laboratory cell of length dz is
// gam dz long: per source ring one table of the field of a uniformly charged
// ring cell at every node radius and at every distance of whole cells, then
// the sum over the ring's charged cells, turned into the laboratory field
// Er = gam Er', Ez = Ez', c B_phi = beta gam Er'.
#include "vorix/spch/ring_field.h"

#include <cstdlib>

#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/grid.h"
#include "vorix/core/scalefac.h"
#include "vorix/core/spch.h"
#include "vorix/spch/cell_merge.h"
#include "vorix/spch/curved_cathode.h"
#include "vorix/spch/mirror.h"
#include "vorix/spch/ring_tables.h"
#include "vorix/spch/splines.h"
#include "vorix/spch3d/multigrid_field.h"
#include "vorix/spch3d/set_scale3d.h"
#include "vorix/spch3d/transition.h"

namespace vorix {

namespace {

// 1e-9 / (2 pi^2 eps0) [V m / nC]: a ring-cell charge in nC times the
// tables' unit-charge field gives V/m.
constexpr double field_const = 5.72165317;

// Cell centres and the geometry rows of the longitudinal nodes from the cell
// boundaries z_bin: node j at the centre of cell j, two nodes beyond the
// last cell at the last spacing.
void node_table() {
  auto& zb = spch.z_binc;
  const auto& b = spch.z_bin;
  const int n = grid.nlong;
  zb(1, -2) = (b(-2) + b(-1)) / 2;
  for (int j = -2; j <= n + 1; ++j) {
    zb(2, j) = (b(j + 2) - b(j)) / 2;
    zb(1, j + 1) = zb(1, j) + zb(2, j);
  }
  zb(2, n + 2) = zb(2, n + 1);
  zb(1, n + 3) = zb(1, n + 2) + zb(2, n + 2);
  for (int j = -2; j <= n + 2; ++j) {
    const double z = zb(1, j);
    zb(3, j) = z + zb(1, j + 1);
    zb(4, j) = z * z;
    zb(5, j) = z * z * z;
    zb(6, j) = -(zb(2, j) * zb(2, j) * zb(2, j)) / 2;
  }
}

// The pieces along z of one node field on every ring: quadratics on the two
// end intervals, cubics in between.
void fit_z(const fortio::Array<double, 2>& x, fortio::Array<double, 3>& c) {
  const int n = grid.nlong;
  for (int k = 1; k <= grid.nrad + 2; ++k) {
    z_qspline(c, x(k, -2), x(k, -1), x(k, 0), k, -2);
    z_qspline(c, x(k, n + 1), x(k, n + 2), x(k, n + 3), k, n + 2);
    for (int j = -1; j <= n + 1; ++j) z_spline(c, x(k, j - 1), x(k, j), x(k, j + 1), x(k, j + 2), k, j);
  }
}

void fit_splines() {
  Spch& s = spch;
  fit_z(s.er, s.c_er);
  fit_z(s.ez, s.c_ez);
  if (contrl.linert) {
    fit_z(s.br, s.c_br);
    fit_z(s.bfi, s.c_bfi);
    fit_z(s.bz, s.c_bz);
  }
}

}  // namespace

bool transition_check() {
  Contrl& c = contrl;
  Grid& g = grid;
  const double z_trans = g.z_trans - emitt.zmean(0);
  if (!c.l_trans_prep || !(g.z_front > z_trans)) return false;
  g.z_front = z_trans;
  if (z_trans - g.z_back < g.min_grid_trans) {
    // The part of the bunch behind "Z_TRANS" is too short for the ring grid:
    // the 3D solver takes the whole bunch from here on.
    c.l_trans_prep = false;
    scalefac.gam0 = 0;
    if (c.l2d_3d) {
      c.l_transition = true;
      c.lspch3d = true;
      c.l_did_2d_3d = true;
      c.l2d_3d = false;
      set_scale3d();
    } else if (c.l2d_3dmg) {
      c.l_transition = true;
      c.lspch3dmg = true;
      c.l_did_2d_3dmg = true;
      c.l2d_3dmg = false;
      set_scale3d_mg();
    }
    c.l_transition = false;
    return true;
  }
  c.l_transition = true;
  return false;
}

void pass_field(int pass, double gam, double bgz, double dz, double d) {
  const Contrl& c = contrl;
  Spch& s = spch;
  const int nrad = grid.nrad, n = grid.nlong;
  const bool inert = c.linert, mirror = c.lmirror;
  if (pass == 1) {
    s.er.fill(0);
    s.ez.fill(0);
    if (inert) {
      s.br.fill(0);
      s.bfi.fill(0);
      s.bz.fill(0);
    }
  }
  const double dzp = gam * dz;
  const double z_mir = mirror ? 2 * gam * d : 0.0;
  const long kn = nrad + 2;  // nodes per column
  // The column tables of all source rings, then their superposition.
  par_ring_table1(dzp);
  if (mirror) par_ring_table2(dzp, z_mir, c.l_emission);
  for (int i = 1; i <= nrad; ++i) {
    // The ring's tables by node: the cell at (m - 1/2) dzp from node k, and
    // its image.
    for (int k = 1; k <= nrad + 2; ++k) {
      for (int m = 1; m <= n + 3; ++m) {
        const double* p = ring_direct_pair(i, k, m);
        s.er_gen(k, m) = p[0];
        s.ez_gen(k, m) = p[1];
      }
      if (!mirror) continue;
      for (int j = -1; j <= 2 * n + 3; ++j) {
        const double* p = ring_mirror_pair(i, k, j);
        s.mer_gen(k, j) = p[0];
        s.mez_gen(k, j) = p[1];
      }
    }
    // Superposition of the ring's charged cells on every node; the image of
    // cell cs, of opposite charge, lies (o + cs - 1) dzp + z_mir from column o.
    const double* tr = &s.er_gen(1, 1);
    const double* tz = &s.ez_gen(1, 1);
    for (int cs = 1; cs <= n; ++cs) {
      const double q = s.s_charge(i, cs);
      if (q == 0) continue;
      const double qr = gam * field_const * q, qz = field_const * q, qb = bgz * field_const * q;
      for (int o = -2; o <= n + 3; ++o) {
        const long a = std::abs(o - cs);  // table column a + 1
        const double sg = o > cs ? 1.0 : (o < cs ? -1.0 : 0.0);
        const double* gr = tr + a * kn;
        const double* gz = tz + a * kn;
        double* er = &s.er(1, o);
        double* ez = &s.ez(1, o);
        if (mirror) {
          const double* mr = &s.mer_gen(1, o + cs);
          const double* mz = &s.mez_gen(1, o + cs);
          for (long k = 0; k < kn; ++k) {
            er[k] += qr * gr[k];
            er[k] += -qr * mr[k];
            ez[k] += qz * sg * gz[k];
            ez[k] += -qz * mz[k];
          }
          if (inert) {
            double* bf = &s.bfi(1, o);
            for (long k = 0; k < kn; ++k) {
              bf[k] += qb * gr[k];
              bf[k] += -qb * mr[k];
            }
          }
        } else {
          for (long k = 0; k < kn; ++k) {
            er[k] += qr * gr[k];
            ez[k] += qz * sg * gz[k];
          }
          if (inert) {
            double* bf = &s.bfi(1, o);
            for (long k = 0; k < kn; ++k) bf[k] += qb * gr[k];
          }
        }
      }
    }
    if (i == 1 && mirror && !c.l_emission) mirror_field_ratio();
  }
  cathode_start(dz, dzp, gam, d);
}

void final_field(double dz, double d) {
  const Contrl& c = contrl;
  if (c.l_melange && c.lmirror) mirror_melange_columns();
  if (c.l_merge) merge_nodes();
  node_table();
  cathode_start_restore(dz, d);
  if (c.l_transition) add_fields_a();
  fit_splines();
  if (c.l_curved_cathode) {
    spch.er_scale = 1;
    spch.ez_scale = 1;
    correct_cathode();
    fit_splines();
  }
}

}  // namespace vorix
