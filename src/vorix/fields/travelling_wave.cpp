// Travelling-wave and tapered structures.  The table file holds the entrance coupler,
// the first period of the periodic section (from zA to zB, q cells) and the
// exit coupler.  In the couplers the field is the tabulated standing wave;
// in the "C_NUMB" cells between them it is the travelling wave formed from
// the tabulated field and the same field one cell downstream, with the
// phase advance per cell k*d.
#include "vorix/core/constants.h"
#include "vorix/fields/travelling_wave.h"

#include <cmath>
#include <fstream>
#include <string>

#include "fortio/files.h"
#include "fortio/list_input.h"
#include "vorix/core/cavity.h"
#include "vorix/core/names.h"
#include "vorix/core/numutil.h"
#include "vorix/core/push_lanes.h"
#include "vorix/core/scan.h"
#include "vorix/core/stop.h"
#include "vorix/fields/cavity.h"
#include "vorix/fields/sw_table.h"
#include "vorix/parallel/screen.h"

namespace vorix {
namespace {

constexpr int B = block_lanes;


// A record that cannot be read; the tapered-structure reader indents the
// message as the other framed messages, the travelling-wave reader does not.
[[noreturn]] void read_error(int i, bool indented = false) {
  say(indented ? "(/,10X,'Error while reading file: ',A40,/,10X,'Program stops',/)"
               : "(/,'Error while reading file: ',A40,/,10X,'Program stops',/)",
      cavity.file_efield(i));
  exit_prog();
}

// A table that cannot describe a structure: the framed message names the
// file and what is wrong.
[[noreturn]] void table_error(int i, const std::string& what) {
  say("(/,10X,A80,/,10X,'Error: ',A,/,10X,'Program stops',/)", cavity.file_efield(i), what);
  exit_prog();
}

// Linear search for the interval j (z_j <= zp <= z_j+1) of the n table rows,
// from the row j found before.
int interval(const double* z, int n, int j, double zp) {
  if (j < 1 || j > n - 1) j = 1;
  if (zp < z[j - 1]) {
    while (j > 1 && zp < z[j - 1]) --j;
  } else {
    while (j < n - 1 && z[j] < zp) ++j;
  }
  return j;
}

}  // namespace

void setup_tws(int i) {
  Cavity& c = cavity;
  auto& t = c.field_table;

  // 1. Wave number: the deck's "K_WAVE", or omega/c for a deck value of 0;
  // derived anew at every set-up, so that a changed frequency is followed.
  double k = c.k_wave(i);
  if (k == 0) {
    k = c.omega(i) / c_light_ns;
    say("(5X,'beta = 1 traveling wave structure')");
  } else if (c.omega(i) / c_light_ns > k) {
    say("(/,10X,'wave number incorrect (beta > 1)',/,10X,'Program stops',/)");
    exit_prog();
  }
  c.k_tws(i) = k;

  // 2, 3. The header record zA, zB, p, q.
  std::ifstream in(trimmed(c.file_efield(i)));
  if (const std::string why = fortio::open_fault(trimmed(c.file_efield(i)), static_cast<bool>(in)); !why.empty()) {
    say("(/,10X,'File ',A80,' ',A,/,10X,'Program stops',/)", c.file_efield(i), why);
    exit_prog();
  }
  fortio::ListReader r(in);
  double za = 0, zb = 0, p = 0, q = 0;
  const long capacity = t.extent(1);
  int n = 0, ka = -1, kb = -1;  // -1: no row beyond zA (zB) yet
  try {
    if (!r.read(za) || !r.read(zb) || !r.read(p) || !r.read(q)) read_error(i);
    r.new_read();

    // 4. A negative p marks a backward wave.
    if (p < 0) {
      say("(5X,'backward wave structure')");
      c.l_backward(i) = true;
      p = std::abs(p);
    }
    // 5. The phase advance over the cells must be a whole multiple of 2 pi.
    const int iq = static_cast<int>(q);
    if (iq == 0 || static_cast<double>(static_cast<int>(p) * c.c_numb(i) / iq) != p * c.c_numb(i) / q) {
      say("(/,10X,'Incompatible number of cells for cavity: ',I3,/,10X,'Program stops',/)", i);
      exit_prog();
    }
    // 6. The first period and its cell length.
    c.z_map_period(i) = (zb - za) / q;
    c.z_map_start(i) = za + c.c_pos(i);
    c.z_map_end(i) = zb + c.c_pos(i);

    // 7. The data rows z, E; row N + 1 is kept for the structure end.
    for (;;) {
      double z = 0, e = 0;
      if (!r.read(z)) {
        if (r.ended_by_slash()) read_error(i);
        break;
      }
      if (!r.read(e)) read_error(i);
      r.new_read();
      if (++n + 1 > capacity) read_error(i);
      t(n, 1, i) = z + c.c_pos(i);
      t(n, 2, i) = e;
      if (ka < 0 && t(n, 1, i) > c.z_map_start(i)) ka = n - 1;
      if (kb < 0 && t(n, 1, i) > c.z_map_end(i)) kb = n - 1;
    }
  } catch (const fortio::ReadError&) {
    read_error(i);
  }
  require_five_points(i, n);
  if (ka < 0) table_error(i, "no table row beyond the start of the periodic section zA");
  if (kb < 0) table_error(i, "no table row beyond the end of the first period zB");
  if (ka == 0) table_error(i, "the table starts above the start of the periodic section zA");

  // 8-10. Smoothing, then the peak scaled to +"MAXE" [MV/m] (a negative
  // peak turns the table over), or the values as MV/m with "C_NOSCALE";
  // an element group's "MOD_EFIELD" scales either, as for every cavity kind.
  smooth_table(i, n);
  const int pk = peak_row(i, n);
  const double e_pk = t(pk, 2, i);
  const double z_pk = e_pk == 0 ? 0.0 : t(pk, 1, i);
  double s = c.amp_factor(i);
  if (!c.c_noscale(i)) {
    if (e_pk == 0) table_error(i, "all field values are 0: the table cannot be scaled to MAXE");
    s *= c.maxe(i) / e_pk;
  }
  for (int j = 1; j <= n; ++j) t(j, 2, i) = t(j, 2, i) * s * 1e6;

  // 11-13. dE/dz into column 4.
  table_derivative(i, n, 2, 4);

  // 14. Field and slope one cell downstream, folded back into the first
  // period, for the rows of the period and the row after it.
  const double d = c.z_map_period(i), zs = c.z_map_start(i), ze = c.z_map_end(i);
  const double* z = &t(1, 1, i);
  int j = 1;
  for (int row = ka; row <= kb + 1 && row <= n; ++row) {
    const double zp = zs + std::fmod(t(row, 1, i) + d - zs, ze - zs);
    j = interval(z, n, j, zp);
    const double w = (zp - z[j - 1]) / (z[j] - z[j - 1]);
    t(row, 3, i) = w * t(j + 1, 2, i) + (1 - w) * t(j, 2, i);
    t(row, 5, i) = w * t(j + 1, 4, i) + (1 - w) * t(j, 4, i);
  }

  // 16. The structure ends where the last table z lies once the cells that
  // the table does not hold are added.
  const double z_end = zs + c.c_numb(i) * d - ze + t(n, 1, i);
  c.n_points(i) = n + 1;
  t(n + 1, 1, i) = z_end;

  // The wave's phase advance per cell: at a multiple of pi the forward
  // and the standing parts cannot be told apart.
  const double adv = k * d;
  const double turns = adv / pi;
  if (std::abs(turns - std::round(turns)) < 1e-9) {
    say("(/,10X,'Phase advance per cell of cavity ',I3,' is a multiple of pi: ',1P,G12.4,' rad',/,"
        "10X,'Program stops',/)",
        i, adv);
    exit_prog();
  }
  c.sin_adv(i) = std::sin(adv);
  c.cos_adv(i) = std::cos(adv);

  // 15. The summary.
  say("(5X,'TW Cell Length                      ',1P,G12.4,' m',/,"
      "5X,'Number of Cells                     ',I5,/,"
      "5X,'Phase Advance/Cell                  ',1P,G12.4,' deg',/,"
      "5X,'TW Section starts at                ',1P,G12.4,' m',/,"
      "5X,'TW Section ends at                  ',1P,G12.4,' m',/,"
      "5X,'Max E-field                         ',1P,G12.4,' MV/m',/,"
      "5X,'at                                  ',1P,G12.4,' m',/,"
      "5X,'nominal phase                       ',1P,G12.4,' deg',/)",
      d, c.c_numb(i), p / q * 360, t(1, 1, i), z_end, e_pk * s, z_pk, c.phi(i) * 180 / pi);
}

namespace {

// Where a point z of the beam-line scale reads the table of travelling-wave
// structure i: the couplers as they stand, the cells folded into the first
// period; cells tells whether z lies in the cells.
[[gnu::always_inline]] inline double tw_table_z(double za, double zb, double len, double z, bool& cells) {
  cells = za <= z && z < za + len;
  if (z < za) return z;
  if (cells) return za + std::fmod(z - za, zb - za);
  return z - (za + len) + zb;
}

// What the field of structure i needs besides the point: the RF time
// factors and the constants of the wave.
struct TwWave {
  double sn, cs;     // time factor times sin and cos of the RF phase
  double kb;         // omega / 2c
  double cos_adv, sin_adv, sg;
};

inline TwWave tw_wave(int i, double t) {
  const Cavity& c = cavity;
  TwWave w;
  rf_phase(i, t, w.sn, w.cs);
  w.sn *= c.time_factor(i);
  w.cs *= c.time_factor(i);
  w.kb = c.omega(i) / (2 * c_light_ns);
  w.cos_adv = c.cos_adv(i);
  w.sin_adv = c.sin_adv(i);
  w.sg = c.l_backward(i) ? -1.0 : 1.0;
  return w;
}

// The field at (x, y) and table z zp in the interval from z0 to z1, whose
// ends hold the columns 2 to 5 in lo[0..3] and hi[0..3] (each stride apart):
// the standing wave of the table in the couplers, in the cells the
// travelling wave from the field here and one cell on.
[[gnu::always_inline]] inline void tw_point(const TwWave& v, double x, double y, double zp, bool cells, double z0,
                                            double z1, const double* lo, const double* hi, long stride,
                                            double& ex, double& ey, double& ez, double& bx, double& by,
                                            double& bz) {
  const double w = (zp - z0) / (z1 - z0);
  auto at = [&](int col) { return w * hi[stride * (col - 2)] + (1 - w) * lo[stride * (col - 2)]; };
  const double e = at(2), de = at(4);
  const double e1 = at(3), d1 = at(5);  // read in the couplers too, used in the cells only
  const double pw = (e1 - e * v.cos_adv) / v.sin_adv;
  const double qw = (d1 - de * v.cos_adv) / v.sin_adv;
  ez = cells ? e * v.sn + v.sg * pw * v.cs : e * v.sn;
  const double g = cells ? de * v.sn + v.sg * qw * v.cs : de * v.sn;
  const double bq = cells ? v.kb * (e * v.cs - v.sg * pw * v.sn) : v.kb * e * v.cs;
  ex = -x * g / 2;
  ey = -y * g / 2;
  bx = -y * bq;
  by = x * bq;
  bz = 0;
}

}  // namespace

void traveling_wave(double x, double y, double z, double& ex, double& ey, double& ez, double& bx,
                    double& by, double& bz, double t, int i) {
  Cavity& c = cavity;
  const double za = c.z_map_start(i), zb = c.z_map_end(i), d = c.z_map_period(i);
  bool cells;
  const double zp = tw_table_z(za, zb, c.c_numb(i) * d, z, cells);
  const auto& ft = c.field_table;
  const double* zt = &ft(1, 1, i);
  const long ld = ft.extent(1);
  const int j = interval(zt, c.n_points(i) - 1, c.i_old(i), zp);
  c.i_old(i) = j;
  const TwWave v = tw_wave(i, t);
  tw_point(v, x, y, zp, cells, zt[j - 1], zt[j], zt + ld + j - 1, zt + ld + j, ld, ex, ey, ez, bx, by, bz);
}

void traveling_wave_lanes(int i, int m, const int* L, const double* x, const double* y, const double* z, double t,
                          double* const* f) {
  Cavity& c = cavity;
  const double za = c.z_map_start(i), zb = c.z_map_end(i), d = c.z_map_period(i);
  const double len = c.c_numb(i) * d;
  const auto& ft = c.field_table;
  const double* zt = &ft(1, 1, i);
  const long ld = ft.extent(1);
  const int np = c.n_points(i) - 1;
  // The intervals, each searched from the one before, and the table rows
  // at their ends gathered point by point.
  alignas(64) double xs[B], ys[B], zp[B], z0[B], z1[B], lo[4][B], hi[4][B];
  bool cells[B];
  int j = c.i_old(i);
  for (int a = 0; a < m; ++a) {
    const int l = L[a];
    xs[a] = x[l];
    ys[a] = y[l];
    zp[a] = tw_table_z(za, zb, len, z[l], cells[a]);
    j = interval(zt, np, j, zp[a]);
    z0[a] = zt[j - 1];
    z1[a] = zt[j];
    for (int k = 0; k < 4; ++k) {
      lo[k][a] = zt[ld * (k + 1) + j - 1];
      hi[k][a] = zt[ld * (k + 1) + j];
    }
  }
  c.i_old(i) = j;
  const TwWave v = tw_wave(i, t);
  alignas(64) double o[6][B];
  on_lanes([&]() __attribute__((always_inline)) {
    const TwWave w = v;  // a local copy that nothing else writes, kept in registers
    for (int a = 0; a < m; ++a)
      tw_point(w, xs[a], ys[a], zp[a], cells[a], z0[a], z1[a], &lo[0][a], &hi[0][a], B, o[0][a], o[1][a], o[2][a],
               o[3][a], o[4][a], o[5][a]);
  });
  for (int k = 0; k < 6; ++k)
    for (int a = 0; a < m; ++a) f[k][L[a]] = o[k][a];
}

// Tapered structures: along z the table gives the phase velocity beta and
// the amplitudes of a forward and a backward TM wave; the phase of the waves
// is the integral of the local wave number omega/(beta c), computed once here.
void setup_taper(int i) {
  Cavity& c = cavity;
  auto& t = c.field_table;
  std::ifstream in(trimmed(c.file_efield(i)));
  if (const std::string why = fortio::open_fault(trimmed(c.file_efield(i)), static_cast<bool>(in)); !why.empty()) {
    say("(/,10X,'File ',A80,' ',A,/,10X,'Program stops',/)", c.file_efield(i), why);
    exit_prog();
  }
  fortio::ListReader r(in);
  const long capacity = t.extent(1);
  int n = 0;
  try {
    for (int record = 1;; ++record) {
      double z = 0, beta = 0, af = 0, ab = 0;
      if (!r.read(z)) {
        if (r.ended_by_slash()) read_error(i, true);
        break;
      }
      if (!r.read(beta) || !r.read(af) || !r.read(ab)) read_error(i, true);
      r.new_read();
      z += c.c_pos(i);
      // A record at the z of the row kept before it is dropped.
      if (n > 0 && z == t(n, 1, i)) continue;
      // At beta = 0 the phase integral grows without bound.
      if (beta == 0) {
        say("(/,10X,A80,/,10X,'Error: phase velocity 0 in record ',I0,/,10X,'Program stops',/)",
            c.file_efield(i), record);
        exit_prog();
      }
      if (++n > capacity) read_error(i, true);
      t(n, 1, i) = z;
      t(n, 2, i) = beta;
      t(n, 3, i) = af;
      t(n, 5, i) = ab;
    }
  } catch (const fortio::ReadError&) {
    read_error(i, true);
  }
  require_five_points(i, n);

  // Phase integral by the trapezoid rule.
  const double half_k = c.omega(i) / (2 * c_light_ns);
  t(1, 4, i) = 0;
  for (int j = 2; j <= n; ++j)
    t(j, 4, i) = t(j - 1, 4, i) + half_k * (1 / t(j, 2, i) + 1 / t(j - 1, 2, i)) * (t(j, 1, i) - t(j - 1, 1, i));

  // Slowest and fastest phase velocity by magnitude, with their sign.
  double b_min = t(1, 2, i), b_max = b_min, z_min = t(1, 1, i), z_max = z_min;
  for (int j = 1; j <= n; ++j) {
    const double b = t(j, 2, i);
    if (std::abs(b) > std::abs(b_max)) {
      b_max = b;
      z_max = t(j, 1, i);
    }
    if (std::abs(b) < std::abs(b_min)) {
      b_min = b;
      z_min = t(j, 1, i);
    }
  }
  say("(5X,'minimum phase velocity             ',1P,G12.4,' 1/c',/,"
      "5X,'at                                 ',1P,G12.4,' m',/,"
      "5X,'maximum phase velocity             ',1P,G12.4,' 1/c',/,"
      "5X,'at                                 ',1P,G12.4,' m',/)",
      b_min, z_min, b_max, z_max);
  c.n_points(i) = n;
}

namespace {

// The table values of a tapered structure at a point: beta, the forward
// amplitude, the phase integral and the backward amplitude.
struct TaperAt {
  double beta, af, psi, ab;
};

// The values of tapered structure i at z in interval j.
[[gnu::always_inline]] inline TaperAt taper_at(const double* zt, long ld, int j, double z, double bf_ratio) {
  const double w = (z - zt[j - 1]) / (zt[j] - zt[j - 1]);
  auto at = [&](int col) { return w * zt[ld * (col - 1) + j] + (1 - w) * zt[ld * (col - 1) + j - 1]; };
  return {at(2), at(3), at(4), at(5) * bf_ratio};
}

// The field of the two waves of tapered structure i with the table values
// v at (x, y), RF phase theta; phase becomes the phase of the forward wave
// in degrees where the table has a wave (beta not 0).
inline void taper_point(int i, const TaperAt& v, double x, double y, double theta, double& ex, double& ey,
                        double& ez, double& bx, double& by, double& bz, double& phase) {
  const Cavity& c = cavity;
  const double beta = v.beta, af = v.af, psi = v.psi, ab = v.ab;
  const double r = std::sqrt(x * x + y * y);
  if (beta == 0) {
    ex = ey = ez = bx = by = bz = 0;
    return;
  }
  // The TM wave of phase velocity beta c, local wave number k = k0 / beta:
  // Ez goes with I0(kr r) and Er with (k / kr) I1(kr r), kr = k0 sqrt(1/beta^2
  // - 1), below c; with J0 and J1 of kt = k0 sqrt(1 - 1/beta^2) above c; and
  // at c with their common limit, Ez flat and Er = (k r / 2) Ez, so that the
  // field is continuous in beta.  A negative beta is taken as a wave at c
  // without a transverse field.
  const double k0 = c.omega(i) / c_light_ns;
  double e0 = 1e6 * c.maxe(i), er0 = 0;
  if (0 < beta && beta < 1) {
    const double k = k0 / beta;
    const double kr = k0 * std::sqrt(1 / (beta * beta) - 1);
    e0 = 1e6 * c.maxe(i) * bes_i0(kr * r);
    er0 = k / kr * 1e6 * c.maxe(i) * bes_i1(kr * r);
  } else if (beta > 1) {
    const double k = k0 / beta;
    const double kt = k0 * std::sqrt(1 - 1 / (beta * beta));
    e0 = 1e6 * c.maxe(i) * std::cyl_bessel_j(0.0, kt * r);
    er0 = k / kt * 1e6 * c.maxe(i) * std::cyl_bessel_j(1.0, kt * r);
  } else if (beta == 1) {
    er0 = k0 * r / 2 * 1e6 * c.maxe(i);
  }

  phase = (theta - psi) * 180 / pi;
  const double a = c.time_factor(i);
  ez = a * e0 * (ab * std::sin(theta + psi) + af * std::sin(theta - psi));
  bz = 0;
  if (r == 0) {
    ex = ey = bx = by = 0;
    return;
  }
  const double cf = std::cos(theta - psi), cb = std::cos(theta + psi);
  const double er = a * er0 * (af * cf - ab * cb);
  const double cbt = beta * a * er0 * (af * cf + ab * cb);
  ex = er * x / r;
  ey = er * y / r;
  bx = -cbt * y / r;
  by = cbt * x / r;
}

}  // namespace

void tapered_structure(double x, double y, double z, double& ex, double& ey, double& ez, double& bx,
                       double& by, double& bz, double t, int i) {
  Cavity& c = cavity;
  const auto& ft = c.field_table;
  const double* zt = &ft(1, 1, i);
  const long ld = ft.extent(1);
  const int j = interval(zt, c.n_points(i), c.i_old(i), z);
  c.i_old(i) = j;
  const TaperAt v = taper_at(zt, ld, j, z, c.bf_ratio(i));
  taper_point(i, v, x, y, t * c.omega(i) + c.phi(i), ex, ey, ez, bx, by, bz, scan.phi_end);
}

void tapered_structure_lanes(int i, int m, const int* L, const double* x, const double* y, const double* z,
                             double t, double* const* f) {
  Cavity& c = cavity;
  const auto& ft = c.field_table;
  const double* zt = &ft(1, 1, i);
  const long ld = ft.extent(1);
  const int np = c.n_points(i);
  const double bf = c.bf_ratio(i);
  const double theta = t * c.omega(i) + c.phi(i);
  int j = c.i_old(i);
  double phase = scan.phi_end;
  for (int a = 0; a < m; ++a) {
    const int l = L[a];
    j = interval(zt, np, j, z[l]);
    const TaperAt v = taper_at(zt, ld, j, z[l], bf);
    taper_point(i, v, x[l], y[l], theta, f[0][l], f[1][l], f[2][l], f[3][l], f[4][l], f[5][l], phase);
  }
  c.i_old(i) = j;
  scan.phi_end = phase;
}

}  // namespace vorix
