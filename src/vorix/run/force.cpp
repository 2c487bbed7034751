/*
 * Adds up the forces on tracked particles at one integrator stage, as E + beta x cB accumulated
 * into a caller's f. External elements and space charge each add their share, so f must hold a
 * valid start value beforehand. Space charge is looked up relative to the bunch centre of the
 * stage, either for one particle or for a block. The block lookups return false when the settings
 * rule them out, and their fields still have to be added to f afterwards.
 */
#include "vorix/run/force.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "fortio/format.h"
#include "vorix/core/contrl.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/units.h"
#include "vorix/core/filenames.h"
#include "vorix/fields/cavity.h"
#include "vorix/fields/dipole.h"
#include "vorix/fields/laser.h"
#include "vorix/fields/quadrupole.h"
#include "vorix/fields/solenoid.h"
#include "vorix/parallel/parallel.h"
#include "vorix/parallel/tracks.h"
#include "vorix/run/force_stage.h"
#include "vorix/core/constants.h"
#include "vorix/run/status.h"
#include "vorix/core/store.h"
#include "vorix/spch/space_charge.h"
#include "vorix/spch3d/interpolate.h"

namespace vorix {
namespace force_detail {

// Each element type switched on is evaluated at the same point and contributes only when its
// lookup returns J above zero. Overlapping elements therefore superpose, and the order of the
// tests affects nothing but rounding.
void add_external(double* f, const double* beta, double X, double Y, double Z, double t, int istage) {
  double EX, EY, EZ, BX, BY, BZ;
  int J;
  const Contrl& c = contrl;
  if (c.lefield) {
    getem(X, Y, Z, EX, EY, EZ, BX, BY, BZ, t, J, istage);
    if (J > 0) add_lorentz(f, beta, EX, EY, EZ, BX, BY, BZ);
  }
  if (c.llaser) {
    getl(X, Y, Z, EX, EY, EZ, BX, BY, BZ, t, J);
    if (J > 0) add_lorentz(f, beta, EX, EY, EZ, BX, BY, BZ);
  }
  if (c.lbfield) {
    BX = BY = BZ = 0;
    getb(X, Y, Z, BX, BY, BZ, J);
    if (J > 0) add_lorentz(f, beta, 0, 0, 0, BX, BY, BZ);
  }
  if (c.lquad) {
    getq(X, Y, Z, BX, BY, BZ, J);
    if (J > 0) add_lorentz(f, beta, 0, 0, 0, BX, BY, BZ);
  }
  if (c.ldipole) {
    getd(X, Y, Z, BX, BY, BZ, J, 0);
    if (J > 0) add_lorentz(f, beta, 0, 0, 0, BX, BY, BZ);
  }
}

// Adds E + beta x cB of a field given in the cylindrical components about
// the radial unit vector (cs, sn) to f.
[[gnu::always_inline]] inline void add_cylindrical(double* f, const double* beta, double cs, double sn, double ER,
                                                   double EFI, double EZs, double BR, double BFI, double BZs) {
  // The velocity is turned into the local radial frame, the cross product formed there and the
  // result turned back. With (cs, sn) = (0.6, 0.8), beta = (0.6, 0.8, 0) and only BZs = 2, beta_r
  // is 1 and beta_phi 0, so F_phi = -2 and f gains (1.6, -1.2).
  const double beta_r = beta[0] * cs + beta[1] * sn;
  const double beta_phi = beta[1] * cs - beta[0] * sn;
  const double F_r = ER - beta[2] * BFI + beta_phi * BZs;
  const double F_phi = EFI + beta[2] * BR - beta_r * BZs;
  const double F_z = EZs + beta_r * BFI - beta_phi * BR;
  f[0] += F_r * cs - F_phi * sn;
  f[1] += F_r * sn + F_phi * cs;
  f[2] += F_z;
}

// The radial unit vector (cs, sn) of a point (dx, dy) off the grid axis,
// (0, 0) on the axis, and its distance r from it.
[[gnu::always_inline]] inline void radial_of(double dx, double dy, double& r, double& cs, double& sn) {
  r = std::sqrt(dx * dx + dy * dy);
  cs = sn = 0;
  // The test avoids 0/0 on the axis. With cs and sn both zero, add_cylindrical then passes on EZs
  // alone.
  if (r > 0) {
    cs = dx / r;
    sn = dy / r;
  }
}

void add_space_charge(double* f, const double* beta, double X, double Y, double Z, int istage,
                      ProbeRow& row) {
  const Contrl& c = contrl;
  const auto& d = rel_dist.centres();
  const double xc = d(1, istage), yc = d(2, istage), zc = d(3, istage);
  // With l_transition the choice is made particle by particle: one beyond z_trans takes the
  // Cartesian grid, one exactly at it still takes the rings.
  if (c.lspch3d || c.lspch3dmg || (c.l_transition && Z > grid.z_trans)) {
    std::array<double, 6> FIELD;
    scgridinterpolate(X - xc, Y - yc, Z - zc, FIELD);
    add_lorentz(f, beta, FIELD[0], FIELD[1], FIELD[2], FIELD[3], FIELD[4], FIELD[5]);
    // The longitudinal field comes first, then the transverse ones; the ring branch has only a
    // radial one and fills the last place with zero.
    row = {true, FIELD[2], FIELD[0], FIELD[1]};
  } else {
    double R_REL, cs, sn;
    radial_of(X - xc, Y - yc, R_REL, cs, sn);
    const double Z_REL = Z - zc;
    double ER, EFI, EZs, BR, BFI, BZs;
    getsp_ch(Z_REL, R_REL, ER, EFI, EZs, BR, BFI, BZs);
    add_cylindrical(f, beta, cs, sn, ER, EFI, EZs, BR, BFI, BZs);
    row = {false, EZs, ER, 0.0};
  }
}

// In a divided run the owner keeps the row in the probe's record, which the
// master writes after the particle loop with the number the serial walk
// gives it; otherwise the row is written here and the number counted down.
void probe_row(const double* y, const double* beta, double t, const ProbeRow& row) {
  int probe = 0;
  probe_count(vector.iyvec(3), probe);
  // Only a count of exactly 1 yields a row, so other particles leave probe_index untouched.
  if (probe != 1) return;
  TrackValues v{};
  if (contrl.all_probe)
    v = {y[2], y[0], y[1], beta[2], beta[0], beta[1], t};
  else if (!contrl.l_spch_on)
    v = {y[2], y[0] * 1000.0, y[1] * 1000.0, 0.0, 0.0, 0.0, 0.0};
  else
    v = {y[2], y[0] * 1000.0, y[1] * 1000.0, row.f1, row.f2, row.f3, 0.0};
  if (par_divided()) {
    tracks_start(vector.iyvec(1), vector.iyvec(3), v);
    return;
  }
  write_track_row(input.probe_index, vector.iyvec(3), v);
  input.probe_index -= 1;
}

// The probe row filled on the way is dropped here; only f leaves this function.
void stage_beam_fields(double* f, const double* beta, double X, double Y, double Z, int istage) {
  add_test_field(f, beta);
  ProbeRow row;
  if (contrl.l_spch_on) add_space_charge(f, beta, X, Y, Z, istage, row);
}

// On false, sc is untouched and the caller needs another path. n must not exceed grid_block, the
// size of the local arrays.
bool space_charge_block(int n, const double* X, const double* Y, const double* Z, int istage, GridBlockField& sc) {
  const Contrl& c = contrl;
  if (!c.l_spch_on || !(c.lspch3d || c.lspch3dmg)) return false;
  const auto& d = rel_dist.centres();
  const double xc = d(1, istage), yc = d(2, istage), zc = d(3, istage);
  alignas(64) double x[grid_block], y[grid_block], z[grid_block];
  for (int j = 0; j < n; ++j) {
    x[j] = X[j] - xc;
    y[j] = Y[j] - yc;
    z[j] = Z[j] - zc;
  }
  scgridinterpolate_block(n, x, y, z, sc);
  return true;
}

bool ring_space_charge_block(int n, const double* X, const double* Y, const double* Z, int istage, int (*iy)[6],
                             RingSpaceCharge& sc) {
  const Contrl& c = contrl;
  // A transition run is refused because particles of one block could lie on both sides of z_trans
  // and need different grids.
  if (!c.l_spch_on || c.lspch3d || c.lspch3dmg || c.l_transition) return false;
  const auto& d = rel_dist.centres();
  const double xc = d(1, istage), yc = d(2, istage), zc = d(3, istage);
  // Zeroed so that the compiler sees them set for any n it cannot bound.
  alignas(64) double r[ring_block] = {}, z[ring_block] = {};
  int hint_n[ring_block], hint_jz[ring_block], status[ring_block] = {};
  for (int j = 0; j < n; ++j) {
    radial_of(X[j] - xc, Y[j] - yc, r[j], sc.cs[j], sc.sn[j]);
    z[j] = Z[j] - zc;
    status[j] = iy[j][2];
    hint_n[j] = iy[j][3];
    hint_jz[j] = iy[j][4];
  }
  getsp_ch_block(n, z, r, hint_n, hint_jz, status, sc.field);
  // The hints go back to each particle's own columns, while the status was only passed in as a
  // copy.
  for (int j = 0; j < n; ++j) {
    iy[j][3] = hint_n[j];
    iy[j][4] = hint_jz[j];
  }
  return true;
}

void add_ring_space_charge(double* f, const double* beta, const RingSpaceCharge& sc, int j) {
  const RingBlockField& g = sc.field;
  add_cylindrical(f, beta, sc.cs[j], sc.sn[j], g.er[j], g.efi[j], g.ez[j], g.br[j], g.bfi[j], g.bz[j]);
}

// The flag j is not tested, so bz starts at zero and whatever getb leaves in it counts.
double solenoid_bz(double x, double y, double z) {
  double bx = 0, by = 0, bz = 0;
  int j = 0;
  getb(x, y, z, bx, by, bz, j);
  if (test_field.on) bz += test_field.cbz;
  return bz;
}

}  // namespace force_detail

void sum_force(double t, const double* y, double* dydt, int istage) {
  force_detail::stage(t, y, dydt, istage);
}

}  // namespace vorix
