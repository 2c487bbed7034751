#include "vorix/core/constants.h"
#include "vorix/fields/cavity.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vorix/core/c_overlap.h"
#include "vorix/core/cavity.h"
#include "vorix/core/contrl.h"
#include "vorix/core/input.h"
#include "vorix/core/stop.h"
#include "vorix/fields/beam_loading.h"
#include "vorix/fields/fem_cavity.h"
#include "vorix/fields/field_map.h"
#include "vorix/fields/plasma.h"
#include "vorix/fields/sw_table.h"
#include "vorix/fields/travelling_wave.h"
#include "vorix/parallel/screen.h"

namespace vorix {
namespace {

// Extent of cavity i along z as its set-up left it.
double z_first_row(int i) { return cavity.field_table(1, 1, i); }
double z_last_row(int i) { return cavity.field_table(cavity.n_points(i), 1, i); }

// Printed for a filling or decaying field, before its initial time factor.
void time_dependence_block(int ic, const char* label) {
  say("(5X,A,/,5X,'start time                    t0 = ',1P,G12.4,' ns',/,"
      "5X,'filling time                 tau = ',1P,G12.4,' ns')",
      label, cavity.t_null(ic), cavity.c_tau(ic));
  ini_cavity_field(ic);
}

// After every kind's set-up: the automatic "Z_MIN", the last cavity end and
// the overlap with earlier cavities, touching ends included.
void bookkeeping(int ic) {
  const double s = z_first_row(ic), e = z_last_row(ic);
  if (contrl.l_zmin_auto) input.z_min = std::min(input.z_min, s);
  input.z_first = std::max(input.z_first, e);
  c_overlap.c_overlap(ic) = false;
  for (int j = 1; j <= ic - 1; ++j) {
    const double a = z_first_row(j), b = z_last_row(j);
    if ((s <= a && a <= e) || (s <= b && b <= e) || (a <= s && s <= b) || (a <= e && e <= b)) {
      say("(5X,'cavities number: ',I3,' and ',I3,' overlap!',/)", j, ic);
      c_overlap.c_overlap(j) = true;
    }
  }
}

// Field of the standing-wave table of cavity i at the point (X, Y, Z) of its
// frame, by the third-order expansion about the axis.
// zt points at z(1) of its table, whose columns are ld apart.
void standing_wave(int i, const double* zt, long ld, double X, double Y, double Z, double t, double* f) {
  Cavity& c = cavity;
  const int np = c.n_points(i);
  int n = c.i_old(i);
  if (n < 1 || n > np - 1) n = 1;
  if (Z < zt[n - 1]) {
    while (Z < zt[n - 1]) --n;
  } else {
    while (zt[n] < Z) ++n;
  }
  c.i_old(i) = n;
  const double fr = (Z - zt[n - 1]) / (zt[n] - zt[n - 1]);
  double e[4];
  for (int k = 0; k < 4; ++k) {
    const double* col = zt + ld * (k + 1);
    e[k] = (1 - fr) * col[n - 1] + fr * col[n];
  }
  const double r2 = X * X + Y * Y;
  const double kw = c.k_wave(i);
  const double A = e[0] + r2 * e[2];
  const double R = e[1] + r2 * e[3];
  const double W = (0.5 * e[0] + 0.25 * r2 * e[2]) * kw;
  double se, sb;
  if (c.l_static_e(i)) {
    se = c.time_factor(i);
    sb = 0;
  } else {
    rf_phase(i, t, se, sb);
    se *= c.time_factor(i);
    sb *= c.time_factor(i);
  }
  if (!c.l_te(i)) {
    f[0] = X * R * se;
    f[1] = Y * R * se;
    f[2] = A * se;
    f[3] = -Y * W * sb;
    f[4] = X * W * sb;
    f[5] = 0;
  } else {
    f[3] = X * R * se;
    f[4] = Y * R * se;
    f[5] = A * se;
    f[0] = Y * W * sb;
    f[1] = -X * W * sb;
    f[2] = 0;
  }
}

}  // namespace

[[noreturn]] void cavity_kind_not_available(const char* kind, int j) {
  say("(/,10X,A,I4,A,A,A,/,10X,'Program stops',/)", "Set-up of cavities: element", j, " cannot be set up, ", kind,
      " are not available in this version");
  exit_prog();
}

void reade(int& j) {
  Cavity& c = cavity;
  const int ic = j;
  say("(5X,'Reading cavity field data from:      ',A80)", c.file_efield(ic));
  c.phi(ic) = c.phi_deck(0) + c.phi_deck(ic) + c.phi_offset(ic);
  c.omega(ic) = c.nue(ic) * two_pi;
  // The amplitude of a deck read: a repeated set-up (a scan step) starts
  // from it again.
  c.time_factor(ic) = 1;
  if (c.c_smooth(ic) > 0 && !c.l_rf_map(ic)) say("(5X,'field smoothing is applied')");
  if (c.c_xkick(ic) != 0 || c.c_ykick(ic) != 0) {
    c.l_kick(ic) = true;
    say("(5X,'coupler kick is applied')");
    c.kick_par(1, ic) = (c.c_zkickmin(ic) + c.c_zkickmax(ic)) * 0.5;
    c.kick_par(2, ic) = pi / (c.c_zkickmax(ic) - c.c_zkickmin(ic));
  }
  if (c.c_xrot(ic) == 0 && c.c_yrot(ic) == 0 && c.c_zrot(ic) == 0) {
    c.l_rot(ic) = false;
  } else {
    c.l_rot(ic) = true;
    c.cos_xrot(ic) = std::cos(c.c_xrot(ic));
    c.msin_xrot(ic) = -std::sin(c.c_xrot(ic));
    c.cos_yrot(ic) = std::cos(c.c_yrot(ic));
    c.msin_yrot(ic) = -std::sin(c.c_yrot(ic));
    c.cos_zrot(ic) = std::cos(c.c_zrot(ic));
    c.msin_zrot(ic) = -std::sin(c.c_zrot(ic));
  }
  if (c.l_fill(ic)) time_dependence_block(ic, "rising cavity field:   ");
  if (c.l_decay(ic)) time_dependence_block(ic, "decaying cavity field:   ");
  if (c.l_beam_load) {
    say("(5X,'beam loading is active :',/,5X,'stored energy           E stored = ',1P,G12.4,' Jm^2/MV^2')",
        c.e_stored(ic));
    c.e_stored_mj(ic) = c.e_stored(ic) * 1000;
  } else {
    c.e_stored_mj(ic) = 0;
  }
  if (c.l_fem(ic))
    say("(5X,'Requested Mode number is         =  ',I4)", c.mode(ic));
  else if (!c.l_static_e(ic))
    say("(5X,'Cavity Frequency               f = ',1P,G12.4,' GHz')", c.nue(ic));

  // The table is rebuilt: its interval search and RF phase start afresh.
  c.i_old(ic) = 1;
  for (int slot = 1; slot <= 4; ++slot) c.psi_t(slot, ic) = std::numeric_limits<double>::quiet_NaN();
  if (c.l_taper(ic))
    setup_taper(ic);
  else if (c.l_plasma(ic))
    setup_plasma(ic);
  else if (c.l_plasma_lens(ic))
    setup_plasma_lens(ic);
  else if (c.l_rf_map(ic))
    setup_threedim(ic);
  else if (c.l_eqd_map(ic))
    setup_ethreedim(ic);
  else if (c.l_tws(ic))
    setup_tws(ic);
  else if (c.l_fem(ic))
    setup_fem(ic);
  else
    setup_standing_wave(ic);
  bookkeeping(ic);
}

void rotate_back(int j, double& vx, double& vy, double& vz) {
  const Cavity& c = cavity;
  const double c1 = c.cos_xrot(j), s1 = -c.msin_xrot(j);
  const double c2 = c.cos_yrot(j), s2 = -c.msin_yrot(j);
  const double c3 = c.cos_zrot(j), s3 = -c.msin_zrot(j);
  const double x1 = c3 * vx - s3 * vy, y1 = s3 * vx + c3 * vy;
  const double y2 = c2 * y1 + s2 * vz, z1 = -s2 * y1 + c2 * vz;
  vx = c1 * x1 + s1 * z1;
  vz = -s1 * x1 + c1 * z1;
  vy = y2;
}

void getem(double x, double y, double z, double& ex, double& ey, double& ez, double& bx,
           double& by, double& bz, double t, int& j, int istage) {
  j = 0;
  if (cavity_stand_in.field) {
    cavity_stand_in.field(x, y, z, ex, ey, ez, bx, by, bz, t, j);
    return;
  }
  Cavity& c = cavity;
  if (c.n_cav <= 0) return;
  const double* ft = &c.field_table(1, 1, 1);
  const long ld = c.field_table.extent(1);
  bool loverlap = false, lsum = false;
  double sum[6] = {0, 0, 0, 0, 0, 0};
  for (int i = 1; i <= c.n_cav; ++i) {
    double X = x - c.c_xoff(i), Y = y - c.c_yoff(i), Z = z - c.z_shift(i);
    // Coupler kick: the field axis moves by the kick amplitude at the centre
    // of the kick range and by nothing at its ends.
    if (c.l_kick(i) && c.c_zkickmin(i) < Z && Z < c.c_zkickmax(i)) {
      const double w = std::cos((Z - c.kick_par(1, i)) * c.kick_par(2, i));
      X -= c.c_xkick(i) * w * w;
      Y -= c.c_ykick(i) * w * w;
    }
    const double* zt = ft + ld * 5 * (i - 1);  // z(1) of cavity i
    const double z1 = zt[0], z2 = zt[c.n_points(i) - 1];
    if (c.l_rot(i)) {
      // Into the cavity frame, turned about the centre of its extent.
      const double zc = (z1 + z2) / 2, d = Z - zc;
      const double c1 = c.cos_xrot(i), s1 = -c.msin_xrot(i);
      const double c2 = c.cos_yrot(i), s2 = -c.msin_yrot(i);
      const double c3 = c.cos_zrot(i), s3 = -c.msin_zrot(i);
      const double d1 = c1 * d + s1 * X, x1 = -s1 * d + c1 * X;
      const double y2 = c2 * Y - s2 * d1, d2 = c2 * d1 + s2 * Y;
      X = c3 * x1 + s3 * y2;
      Y = -s3 * x1 + c3 * y2;
      Z = d2 + zc;
    }
    if (Z < z1 || Z > z2) continue;
    j = i;
    if (c_overlap.c_overlap(i)) loverlap = true;

    double f[6] = {0, 0, 0, 0, 0, 0};
    bool turn = c.l_rot(i);  // the field is in the cavity frame
    if (c.l_tws(i)) {
      traveling_wave(X, Y, Z, f[0], f[1], f[2], f[3], f[4], f[5], t, i);
    } else if (c.l_taper(i)) {
      tapered_structure(X, Y, Z, f[0], f[1], f[2], f[3], f[4], f[5], t, i);
    } else if (c.l_rf_map(i)) {
      three_dim(X, Y, Z, f[0], f[1], f[2], f[3], f[4], f[5], t, j);
      turn = false;
    } else if (c.l_fem(i)) {
      fem_field(X, Y, Z, f[0], f[1], f[2], f[3], f[4], f[5], t, i);
    } else if (c.l_plasma(i)) {
      plasma_field(X, Y, Z, f[0], f[1], f[2], f[3], f[4], f[5], t, j, istage);
    } else if (c.l_plasma_lens(i)) {
      plasma_lens_field(X, Y, Z, f[0], f[1], f[2], f[3], f[4], f[5], t, i);
    } else if (c.l_eqd_map(i)) {
      ethree_dim(X, Y, Z, f[0], f[1], f[2], f[3], f[4], f[5], t, j);
      turn = false;
    } else {
      standing_wave(i, zt, ld, X, Y, Z, t, f);
    }
    if (turn) {
      rotate_back(i, f[0], f[1], f[2]);
      rotate_back(i, f[3], f[4], f[5]);
    }
    if (!loverlap) {
      ex = f[0];
      ey = f[1];
      ez = f[2];
      bx = f[3];
      by = f[4];
      bz = f[5];
      return;
    }
    for (int k = 0; k < 6; ++k) sum[k] += f[k];
    lsum = true;
  }
  if (lsum) {
    ex = sum[0];
    ey = sum[1];
    ez = sum[2];
    bx = sum[3];
    by = sum[4];
    bz = sum[5];
  }
}

}  // namespace vorix
