#include "vorix/core/constants.h"
#include "vorix/fields/cavity.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "vorix/core/c_overlap.h"
#include "vorix/core/cavity.h"
#include "vorix/core/contrl.h"
#include "vorix/core/input.h"
#include "vorix/core/push_lanes.h"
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

// The interval n (between rows n and n + 1) of the z column zt of np rows
// that holds Z, searched from the interval found last, n_old.
[[gnu::always_inline]] inline int sw_interval(const double* zt, int np, double Z, int n_old) {
  int n = n_old;
  if (n < 1 || n > np - 1) n = 1;
  if (Z < zt[n - 1]) {
    while (Z < zt[n - 1]) --n;
  } else {
    while (zt[n] < Z) ++n;
  }
  return n;
}

// The time factors of the electric and magnetic parts of cavity i at time t.
[[gnu::always_inline]] inline void sw_time(int i, double t, double& se, double& sb) {
  Cavity& c = cavity;
  if (c.l_static_e(i)) {
    se = c.time_factor(i);
    sb = 0;
  } else {
    rf_phase(i, t, se, sb);
    se *= c.time_factor(i);
    sb *= c.time_factor(i);
  }
}

// The third-order expansion about the axis of a standing-wave table at
// (X, Y, Z) in the interval from z0 to z1, whose rows hold the columns
// a[0..3] and b[0..3] (every stride apart), wave number kw and time
// factors se, sb; TE for a TE mode.
template <bool TE>
[[gnu::always_inline]] inline void sw_point(double X, double Y, double Z, double z0, double z1, const double* a,
                                            const double* b, long stride, double kw, double se, double sb,
                                            double& ex, double& ey, double& ez, double& bx, double& by,
                                            double& bz) {
  const double fr = (Z - z0) / (z1 - z0);
  double e[4];
  for (int k = 0; k < 4; ++k) e[k] = (1 - fr) * a[k * stride] + fr * b[k * stride];
  const double r2 = X * X + Y * Y;
  const double A = e[0] + r2 * e[2];
  const double R = e[1] + r2 * e[3];
  const double W = (0.5 * e[0] + 0.25 * r2 * e[2]) * kw;
  if (!TE) {
    ex = X * R * se;
    ey = Y * R * se;
    ez = A * se;
    bx = -Y * W * sb;
    by = X * W * sb;
    bz = 0;
  } else {
    bx = X * R * se;
    by = Y * R * se;
    bz = A * se;
    ex = Y * W * sb;
    ey = -X * W * sb;
    ez = 0;
  }
}

// The same in interval n of the table (z column zt, columns ld apart).
inline void sw_expansion(const double* zt, long ld, int n, double X, double Y, double Z, double kw, double se,
                         double sb, bool te, double& ex, double& ey, double& ez, double& bx, double& by,
                         double& bz) {
  const double* a = zt + ld + (n - 1);
  if (te)
    sw_point<true>(X, Y, Z, zt[n - 1], zt[n], a, a + 1, ld, kw, se, sb, ex, ey, ez, bx, by, bz);
  else
    sw_point<false>(X, Y, Z, zt[n - 1], zt[n], a, a + 1, ld, kw, se, sb, ex, ey, ez, bx, by, bz);
}

// Field of the standing-wave table of cavity i at the point (X, Y, Z) of its
// frame, by the third-order expansion about the axis.
// zt points at z(1) of its table, whose columns are ld apart.
void standing_wave(int i, const double* zt, long ld, double X, double Y, double Z, double t, double* f) {
  Cavity& c = cavity;
  const int n = sw_interval(zt, c.n_points(i), Z, c.i_old(i));
  c.i_old(i) = n;
  double se, sb;
  sw_time(i, t, se, sb);
  sw_expansion(zt, ld, n, X, Y, Z, c.k_wave(i), se, sb, c.l_te(i), f[0], f[1], f[2], f[3], f[4], f[5]);
}

constexpr int B = block_lanes;

// m when the lane list L of m lanes is 0, 1, ..., m-1, else -1.
inline int n_all(const int* L, int m) { return m > 0 && L[m - 1] == m - 1 ? m : -1; }

// standing_wave at the m points L[0 .. m-1] of the lanes X, Y, Z into the
// lanes f: the intervals, each searched from the one before, the time
// factors once, then the expansion at every point.
void standing_wave_lanes(int i, const double* zt, long ld, int m, const int* L, const double* X, const double* Y,
                         const double* Z, double t, double* const* f) {
  Cavity& c = cavity;
  const int np = c.n_points(i);
  int nv[B];
  int n = c.i_old(i);
  for (int a = 0; a < m; ++a) nv[a] = n = sw_interval(zt, np, Z[L[a]], n);
  c.i_old(i) = n;
  double se, sb;
  sw_time(i, t, se, sb);
  const double kw = c.k_wave(i);
  const bool te = c.l_te(i);
  if (m == n_all(L, m)) {
    // Every lane: the rows of the intervals gathered, then the expansion
    // on whole vector registers.
    alignas(64) double z0[B], z1[B], a[4][B], b[4][B];
    for (int l = 0; l < m; ++l) {
      const double* r = zt + (nv[l] - 1);
      z0[l] = r[0];
      z1[l] = r[1];
      for (int k = 0; k < 4; ++k) {
        a[k][l] = r[ld * (k + 1)];
        b[k][l] = r[ld * (k + 1) + 1];
      }
    }
    auto expand = [&](auto te) __attribute__((always_inline)) {
      // Local copies, which nothing else can write, so that the loop runs
      // on vector registers.
      alignas(64) double x[B], y[B], z[B], o[6][B];
      const double kw_ = kw, se_ = se, sb_ = sb;
      for (int l = 0; l < m; ++l) x[l] = X[l], y[l] = Y[l], z[l] = Z[l];
      for (int l = 0; l < m; ++l)
        sw_point<decltype(te)::value>(x[l], y[l], z[l], z0[l], z1[l], &a[0][l], &b[0][l], B, kw_, se_, sb_,
                                      o[0][l], o[1][l], o[2][l], o[3][l], o[4][l], o[5][l]);
      for (int k = 0; k < 6; ++k)
        for (int l = 0; l < m; ++l) f[k][l] = o[k][l];
    };
    if (te)
      on_lanes([&]() __attribute__((always_inline)) { expand(std::true_type{}); });
    else
      on_lanes([&]() __attribute__((always_inline)) { expand(std::false_type{}); });
    return;
  }
  for (int a = 0; a < m; ++a) {
    const int l = L[a];
    sw_expansion(zt, ld, nv[a], X[l], Y[l], Z[l], kw, se, sb, te, f[0][l], f[1][l], f[2][l], f[3][l], f[4][l],
                 f[5][l]);
  }
}

// The point (x, y, z) in the frame of cavity i, whose table z runs from z1
// to z2: offsets, coupler kick and rotation.
[[gnu::always_inline]] inline void cavity_frame(const Cavity& c, int i, double z1, double z2, double x, double y,
                                                double z, double& X, double& Y, double& Z) {
  X = x - c.c_xoff(i), Y = y - c.c_yoff(i), Z = z - c.z_shift(i);
  // Coupler kick: the field axis moves by the kick amplitude at the centre
  // of the kick range and by nothing at its ends.
  if (c.l_kick(i) && c.c_zkickmin(i) < Z && Z < c.c_zkickmax(i)) {
    const double w = std::cos((Z - c.kick_par(1, i)) * c.kick_par(2, i));
    X -= c.c_xkick(i) * w * w;
    Y -= c.c_ykick(i) * w * w;
  }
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
}

// The field of a cavity of kind other than the standing-wave table at one
// point of its frame; j may come back 0 (a point off a 3D map).  Returns
// whether the field is in the cavity frame (to be turned back).
bool other_kind(int i, double X, double Y, double Z, double t, int& j, int istage, double* f) {
  const Cavity& c = cavity;
  if (c.l_tws(i)) {
    traveling_wave(X, Y, Z, f[0], f[1], f[2], f[3], f[4], f[5], t, i);
  } else if (c.l_taper(i)) {
    tapered_structure(X, Y, Z, f[0], f[1], f[2], f[3], f[4], f[5], t, i);
  } else if (c.l_rf_map(i)) {
    three_dim(X, Y, Z, f[0], f[1], f[2], f[3], f[4], f[5], t, j);
    return false;
  } else if (c.l_fem(i)) {
    fem_field(X, Y, Z, f[0], f[1], f[2], f[3], f[4], f[5], t, i);
  } else if (c.l_plasma(i)) {
    plasma_field(X, Y, Z, f[0], f[1], f[2], f[3], f[4], f[5], t, j, istage);
  } else if (c.l_plasma_lens(i)) {
    plasma_lens_field(X, Y, Z, f[0], f[1], f[2], f[3], f[4], f[5], t, i);
  } else if (c.l_eqd_map(i)) {
    ethree_dim(X, Y, Z, f[0], f[1], f[2], f[3], f[4], f[5], t, j);
    return false;
  }
  return c.l_rot(i);
}

// other_kind at the m points L[0 .. m-1] of the lanes X, Y, Z into the
// lanes f, with the cavity of each in j: the travelling-wave and tapered
// structures in one call over the points, the others point by point.
bool other_kind_lanes(int i, int m, const int* L, const double* X, const double* Y, const double* Z, double t,
                      int* j, int istage, double* const* f) {
  const Cavity& c = cavity;
  if (c.l_tws(i)) {
    traveling_wave_lanes(i, m, L, X, Y, Z, t, f);
    return c.l_rot(i);
  }
  if (c.l_taper(i)) {
    tapered_structure_lanes(i, m, L, X, Y, Z, t, f);
    return c.l_rot(i);
  }
  bool turn = false;
  for (int a = 0; a < m; ++a) {
    const int l = L[a];
    double g[6] = {0, 0, 0, 0, 0, 0};
    turn = other_kind(i, X[l], Y[l], Z[l], t, j[l], istage, g);
    for (int k = 0; k < 6; ++k) f[k][l] = g[k];
  }
  return turn;
}

// Cavity i is a standing-wave table.
inline bool is_table(const Cavity& c, int i) {
  return !(c.l_tws(i) || c.l_taper(i) || c.l_rf_map(i) || c.l_fem(i) || c.l_plasma(i) || c.l_plasma_lens(i) ||
           c.l_eqd_map(i));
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
  Cavity& c = cavity;
  if (c.n_cav <= 0) return;
  const double* ft = &c.field_table(1, 1, 1);
  const long ld = c.field_table.extent(1);
  bool loverlap = false, lsum = false;
  double sum[6] = {0, 0, 0, 0, 0, 0};
  for (int i = 1; i <= c.n_cav; ++i) {
    const double* zt = ft + ld * 5 * (i - 1);  // z(1) of cavity i
    const double z1 = zt[0], z2 = zt[c.n_points(i) - 1];
    double X, Y, Z;
    cavity_frame(c, i, z1, z2, x, y, z, X, Y, Z);
    if (Z < z1 || Z > z2) continue;
    j = i;
    if (c_overlap.c_overlap(i)) loverlap = true;

    double f[6] = {0, 0, 0, 0, 0, 0};
    bool turn;
    if (is_table(c, i)) {
      standing_wave(i, zt, ld, X, Y, Z, t, f);
      turn = c.l_rot(i);
    } else {
      turn = other_kind(i, X, Y, Z, t, j, istage, f);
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

namespace {

// The points (x, y, z) of n lanes in the frame of cavity i, whose table z
// runs from z1 to z2; returns how many lie in its z range.
int frame_lanes(const Cavity& c, int i, double z1, double z2, int n, const double* x, const double* y,
                const double* z, double* X, double* Y, double* Z) {
  int m = 0;
  if (!c.l_kick(i) && !c.l_rot(i)) {
    const double xo = c.c_xoff(i), yo = c.c_yoff(i), zs = c.z_shift(i);
    for (int l = 0; l < n; ++l) {
      X[l] = x[l] - xo;
      Y[l] = y[l] - yo;
      Z[l] = z[l] - zs;
      m += !(Z[l] < z1 || Z[l] > z2);
    }
    return m;
  }
  for (int l = 0; l < n; ++l) {
    cavity_frame(c, i, z1, z2, x[l], y[l], z[l], X[l], Y[l], Z[l]);
    m += !(Z[l] < z1 || Z[l] > z2);
  }
  return m;
}

}  // namespace

bool getem_lanes(int n, const double* x, const double* y, const double* z, double t, int istage, double* ex,
                 double* ey, double* ez, double* bx, double* by, double* bz, int* j) {
  Cavity& c = cavity;
  for (int i = 1; i <= c.n_cav; ++i)
    if (c.l_plasma(i) && plasma_reads_particle()) return false;
  for (int l = 0; l < n; ++l) j[l] = 0;
  if (c.n_cav <= 0 || n <= 0) return true;
  const double* ft = &c.field_table(1, 1, 1);
  const long ld = c.field_table.extent(1);
  alignas(64) double X[B], Y[B], Z[B];
  double* const out[6] = {ex, ey, ez, bx, by, bz};
  // The cavities up to the first that holds a point: when that one holds
  // every point and overlaps no other, it alone gives the fields, as getem
  // finds for each point.
  int first = 1;
  for (; first <= c.n_cav; ++first) {
    const double* zt = ft + ld * 5 * (first - 1);
    const double z1 = zt[0], z2 = zt[c.n_points(first) - 1];
    const int m = frame_lanes(c, first, z1, z2, n, x, y, z, X, Y, Z);
    if (m == 0) continue;
    if (m < n || c_overlap.c_overlap(first)) break;
    for (int l = 0; l < n; ++l) j[l] = first;
    int L[B];
    for (int l = 0; l < n; ++l) L[l] = l;
    bool turn = c.l_rot(first);
    if (is_table(c, first))
      standing_wave_lanes(first, zt, ld, n, L, X, Y, Z, t, out);
    else
      turn = other_kind_lanes(first, n, L, X, Y, Z, t, j, istage, out);
    if (turn)
      for (int l = 0; l < n; ++l) {
        rotate_back(first, ex[l], ey[l], ez[l]);
        rotate_back(first, bx[l], by[l], bz[l]);
      }
    return true;
  }
  // Point by point as getem keeps it: done (the field given), whether an
  // overlapping cavity was met, the sum over the cavities.
  bool done[B] = {}, overlap[B] = {}, summed[B] = {};
  alignas(64) double sum[6][B] = {}, f[6][B];
  double* const fl[6] = {f[0], f[1], f[2], f[3], f[4], f[5]};
  for (int i = first; i <= c.n_cav; ++i) {
    const double* zt = ft + ld * 5 * (i - 1);
    const double z1 = zt[0], z2 = zt[c.n_points(i) - 1];
    int L[B], m = 0;
    for (int l = 0; l < n; ++l) {
      if (done[l]) continue;
      cavity_frame(c, i, z1, z2, x[l], y[l], z[l], X[l], Y[l], Z[l]);
      if (Z[l] < z1 || Z[l] > z2) continue;
      L[m++] = l;
      j[l] = i;
      if (c_overlap.c_overlap(i)) overlap[l] = true;
    }
    if (m == 0) continue;
    bool turn = c.l_rot(i);
    if (is_table(c, i)) {
      standing_wave_lanes(i, zt, ld, m, L, X, Y, Z, t, fl);
    } else {
      turn = other_kind_lanes(i, m, L, X, Y, Z, t, j, istage, fl);
    }
    for (int a = 0; a < m; ++a) {
      const int l = L[a];
      if (turn) {
        rotate_back(i, f[0][l], f[1][l], f[2][l]);
        rotate_back(i, f[3][l], f[4][l], f[5][l]);
      }
      if (!overlap[l]) {
        for (int k = 0; k < 6; ++k) out[k][l] = f[k][l];
        done[l] = true;
        continue;
      }
      for (int k = 0; k < 6; ++k) sum[k][l] += f[k][l];
      summed[l] = true;
    }
  }
  for (int l = 0; l < n; ++l)
    if (!done[l] && summed[l])
      for (int k = 0; k < 6; ++k) out[k][l] = sum[k][l];
  return true;
}

}  // namespace vorix
