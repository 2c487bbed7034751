// The emittance monitor: charge-weighted moments of the particles that the
// steering table selects, with the weight |q| of each macro charge:
// centroid, rms sizes and divergences, normalised transverse emittances,
// the longitudinal emittance, mean energy and energy spread, optionally in a
// frame that is rotated, freed of the solenoid's canonical term or freed of a
// uniform rotation.  Every mean divides by the sum of the weights (no N-1
// correction); centred moments are <f g> - <f><g>.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "fortio/array.h"
#include "fortio/format.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/input.h"
#include "vorix/core/names.h"
#include "vorix/core/steer.h"
#include "vorix/core/zdump.h"
#include "vorix/diag/emittance.h"
#include "vorix/diag/emittance_sweep.h"
#include "vorix/core/filenames.h"
#include "vorix/core/units.h"
#include "vorix/fields/solenoid.h"
#include "vorix/parallel/parallel.h"
#include "vorix/core/numutil.h"
#include "vorix/core/constants.h"
#include "vorix/core/store.h"

namespace vorix {

namespace {

using emit_sweep::half_inverse_mass;
using emit_sweep::mass;
using emit_sweep::Particle;
using emit_sweep::project;
using emit_sweep::sweep;

// First sweep: centroid, mean energy and the species mass factors.
void centroid_and_energy(int jsel) {
  Emitt& e = emitt;
  struct Sums {
    double s = 0, sx = 0, sy = 0, sz = 0, spz = 0, g1 = 0;
    std::array<double, n_species + 1> e_type{}, er_type{}, p_type{}, w_type{};
  } t;
  e.n_emit = sweep(jsel, t, [](const Particle& p, double w, Sums& a) {
    const double g = p.gamma - 1;
    a.s += w;
    a.sx += w * p.x;
    a.sy += w * p.y;
    a.sz += w * p.z;
    a.spz += w * p.pz;
    a.g1 += w * g;
    // Particles of no known species (mass 0, see mass()) share slot 0.
    const int sp = p.species >= 1 && p.species <= n_species ? p.species : 0;
    a.e_type[sp] += w * g;
    a.er_type[sp] += w * g * g;
    a.p_type[sp] += w * p.pz;
    a.w_type[sp] += w;
  });
  const double s = t.s, sx = t.sx, sy = t.sy, sz = t.sz, spz = t.spz, g1 = t.g1;
  const auto &e_type = t.e_type, &er_type = t.er_type, &p_type = t.p_type, &w_type = t.w_type;
  if (e.n_emit < 5 || !(s > 0)) return;
  e.xmean(1) = sx / s;
  e.ymean(1) = sy / s;
  e.zmean(1) = sz / s;
  e.pz_mean = spz / s;
  e.ekin_mean = g1 / s;
  if (g1 == 0) {
    e.m_ekin = e.m_espread = e.m_pz = 0;
    return;
  }
  // The energy spread in eV is the charge-weighted rms of m*(gamma-1) over
  // the counted particles, m the rest energy of each one's species; the
  // monitor prints it as m_espread times the rms of gamma-1, so m_espread is
  // the root of var(m*(gamma-1)) / var(gamma-1).  Both variances are formed
  // species by species, as the spread within each species plus the spread of
  // the species means, all per unit of counted charge: for one species the
  // ratio is then that species' mass whatever the spread and the charge, and
  // for a mix no difference of large sums cancels.
  double a = 0, c = 0;
  int heaviest_share = 1;
  for (int sp = 1; sp <= n_species; ++sp) {
    const double m = mass(sp);
    a += e_type[sp] * m;
    c += p_type[sp] * m;
    if (w_type[sp] > w_type[heaviest_share]) heaviest_share = sp;
  }
  e.m_ekin = a / g1;
  const double g_mean = g1 / s;
  double var_mg = 0, var_g = 0;
  for (int sp = 0; sp <= n_species; ++sp) {
    if (!(w_type[sp] > 0)) continue;
    const double m = mass(sp);
    const double mean = e_type[sp] / w_type[sp];
    const double within = std::max(er_type[sp] / w_type[sp] - mean * mean, 0.0);
    // Offset of this species' mean m*(gamma-1) from the bunch's, written so
    // that it is exactly 0 when one species makes the whole bunch.
    const double d_g = mean - g_mean;
    double d_mg = m * d_g;
    for (int q = 0; q <= n_species; ++q)
      if (w_type[q] > 0 && q != sp) d_mg += w_type[q] / s * (m - mass(q)) * (e_type[q] / w_type[q]);
    var_mg += w_type[sp] * (m * m * within + d_mg * d_mg) / s;
    var_g += w_type[sp] * (within + d_g * d_g) / s;
  }
  // Every counted particle at one energy: the mass of the species that
  // carries most of the charge is taken.
  e.m_espread = var_g > 0 ? srt(var_mg / var_g, "emit 1") : mass(heaviest_share);
  e.m_pz = spz != 0 ? c / spz : c;
}

// Frame rotation for "LSUB_COUP": cosine and sine of the angle.
void frame_rotation(int jsel, double& cs, double& sn) {
  Emitt& e = emitt;
  const Contrl& ct = contrl;
  cs = 1;
  sn = 0;
  if (!ct.lsub_coup) return;
  if (ct.l_rot_ang) {
    cs = std::cos(e.rot_ang);
    sn = std::sin(e.rot_ang);
    return;
  }
  if (ct.lsub_larmor) {
    struct Sums {
      double s = 0, st = 0;
    } t;
    e.n_emit = sweep(jsel, t, [](const Particle& p, double w, Sums& a) {
      a.s += w;
      a.st += w * p.theta;
    });
    const double s = t.s, st = t.st;
    if (e.n_emit >= 5 && s > 0) {
      e.larmor_mean = st / s;
      e.rot_ang = -e.larmor_mean;
      cs = std::cos(e.rot_ang);
      sn = std::sin(e.rot_ang);
    } else {
      e.rot_ang = 0;
    }
    return;
  }
  // The principal axes of the x-y distribution.
  const double zm = e.zmean(1);
  struct Sums {
    double s = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  } t;
  e.n_emit = sweep(jsel, t, [zm](const Particle& p, double w, Sums& a) {
    double x = p.x, y = p.y;
    project(x, y, p.px, p.py, p.pz, zm, p.z);
    a.s += w;
    a.sx += w * x;
    a.sy += w * y;
    a.sxx += w * x * x;
    a.syy += w * y * y;
    a.sxy += w * x * y;
  });
  const double s = t.s, sx = t.sx, sy = t.sy, sxx = t.sxx, syy = t.syy, sxy = t.sxy;
  if (e.n_emit < 5 || !(s > 0)) return;
  e.xmean(1) = sx / s;
  e.ymean(1) = sy / s;
  e.sigx(1) = sxx / s - e.xmean(1) * e.xmean(1);
  e.sigy(1) = syy / s - e.ymean(1) * e.ymean(1);
  if (e.sigy(1) == e.sigx(1)) {
    e.rot_ang = 0;
    return;
  }
  const double cxy = sxy / s - e.xmean(1) * e.ymean(1);
  e.rot_ang = 0.5 * std::atan(2 * cxy / (e.sigx(1) - e.sigy(1)));
  cs = std::cos(e.rot_ang);
  sn = std::sin(e.rot_ang);
}

// Mean rotation rate for "LSUB_ROT".
void rotation_rate(int jsel) {
  Emitt& e = emitt;
  const double zm = e.zmean(1);
  struct Sums {
    double s = 0, sx = 0, sy = 0, spx = 0, spy = 0, sxx = 0, syy = 0, sxpy = 0, sypx = 0;
  } t;
  e.n_emit = sweep(jsel, t, [zm](const Particle& p, double w, Sums& a) {
    double x = p.x, y = p.y;
    project(x, y, p.px, p.py, p.pz, zm, p.z);
    a.s += w;
    a.sx += w * x;
    a.sy += w * y;
    a.spx += w * p.px;
    a.spy += w * p.py;
    a.sxx += w * x * x;
    a.syy += w * y * y;
    a.sxpy += w * x * p.py;
    a.sypx += w * y * p.px;
  });
  const double s = t.s, sx = t.sx, sy = t.sy, spx = t.spx, spy = t.spy, sxx = t.sxx, syy = t.syy,
               sxpy = t.sxpy, sypx = t.sypx;
  if (e.n_emit >= 5 && s > 0) {
    e.xmean(1) = sx / s;
    e.ymean(1) = sy / s;
    e.pxmean(1) = spx / s;
    e.pymean(1) = spy / s;
    e.sigx(1) = sxx / s - e.xmean(1) * e.xmean(1);
    e.sigy(1) = syy / s - e.ymean(1) * e.ymean(1);
    // A bunch without extent in x or y has no rotation to remove.
    if (e.sigx(1) != 0 && e.sigy(1) != 0)
      e.omega_rot = 0.5 * ((sxpy / s - e.xmean(1) * e.pymean(1)) / e.sigx(1) -
                           (sypx / s - e.ymean(1) * e.pxmean(1)) / e.sigy(1));
    else
      e.omega_rot = 0;
  } else {
    e.omega_rot = 0;
  }
  e.n_emit = 0;
}

// Sums of one pass sweep.
struct PassSums {
  double s = 0, sx = 0, spx = 0, sxx = 0, spxpx = 0, sxpx = 0;
  double sy = 0, spy = 0, syy = 0, spypy = 0, sypy = 0;
  double sdz2 = 0, sde2 = 0, sdzde = 0, st = 0, stt = 0;
};

// Off-diagonal sums of the sigma matrix, taken in pass 1 with rows and
// "SIGMAS".
struct SigmaSums {
  double xy = 0, xpy = 0, xdz = 0, xde = 0, pxy = 0, pxpy = 0, pxdz = 0, pxde = 0;
  double ydz = 0, yde = 0, pydz = 0, pyde = 0;
};

// What pass 1 leaves for the rows that follow it.
struct PassResult {
  double c = 0;  // <dz dE>
  double s = 0;  // counted charge
};

// The corrections of the correlation passes: the momenta against x and the
// position along the bunch (and in pass 3 the energy), the energy against
// the position along the bunch.
// The fitted momentum a + (b0 + b1 u + b2 u^2) x of a plane (1 x, 2 y) and
// kind (1 u = dz, 2 u = dE).
double fitted_momentum(int plane, int kind, double u, double x) {
  const auto& cc = emitt.cor_coef;
  return cc(1, plane, kind) + (cc(2, plane, kind) + cc(3, plane, kind) * u + cc(4, plane, kind) * u * u) * x;
}

void correlation_corrections(int pass, double x, double y, double dz, double& px, double& py, double& de) {
  if (pass < 2) return;
  const auto& ce = emitt.cor_ez;
  px = px - fitted_momentum(1, 1, dz, x);
  py = py - fitted_momentum(2, 1, dz, y);
  de = de - ce(1) - ce(2) * dz - ce(3) * dz * dz;
  if (pass == 3) {
    px = px - fitted_momentum(1, 2, de, x);
    py = py - fitted_momentum(2, 2, de, y);
    de = de - ce(4) * dz * dz * dz;
  }
}

// One pass sweep: the moments and emittances of element P of the pass
// arrays.  The shared scalars (sig_px, cor_xpx, sig_ekin, ...) hold the
// values of this pass afterwards.
PassResult pass_sweep(int pass, int jsel, const emit_sweep::Frame& fr, bool sigma, SigmaSums& sg) {
  Emitt& e = emitt;
  const Contrl& ct = contrl;
  const double zm = e.zmean(1), em = e.ekin_mean;
  struct Sums {
    PassSums t;
    SigmaSums sg;
    double q = 0;  // signed charge
  } all;
  e.n_emit = sweep(jsel, all, [&](const Particle& p, double w, Sums& a) {
    PassSums& t = a.t;
    SigmaSums& sg = a.sg;
    t.s += w;
    a.q += p.q;
    double x, y, px, py;
    fr.apply(p, x, y, px, py);
    double de = (p.gamma - 1) - em;
    const double dz = p.z - zm;
    correlation_corrections(pass, x, y, dz, px, py, de);
    emit_sweep::add_transverse(t, w, x, y, px, py);
    t.sdz2 += w * dz * dz;
    t.sde2 += w * de * de;
    t.sdzde += w * dz * de;
    if (sigma) {
      sg.xy += w * x * y;
      sg.xpy += w * x * py;
      sg.xdz += w * x * dz;
      sg.xde += w * x * de;
      sg.pxy += w * px * y;
      sg.pxpy += w * px * py;
      sg.pxdz += w * px * dz;
      sg.pxde += w * px * de;
      sg.ydz += w * y * dz;
      sg.yde += w * y * de;
      sg.pydz += w * py * dz;
      sg.pyde += w * py * de;
    }
    if (pass == 1) {
      t.st += w * p.theta;
      t.stt += w * p.theta * p.theta;
    }
  });
  const PassSums& t = all.t;
  e.qsum(pass) = all.q;
  if (sigma) sg = all.sg;
  const double s = t.s;
  if (e.n_emit < 5 || s == 0) {
    e.ekin_mean = e.bg_mean = 1e-17;
    e.sigx(pass) = e.sigy(pass) = e.sigz(pass) = 0;
    e.pxmean(pass) = e.pymean(pass) = 0;
    e.eps_x(pass) = e.eps_y(pass) = e.eps_z(pass) = 0;
    e.sig_px = e.cor_xpx = e.sig_py = e.cor_ypy = 0;
    e.sig_ekin = 0;
    e.dez_kev = 0;
    return {0, s};
  }
  const double c = t.sdzde / s;
  const double var_z = t.sdz2 / s;
  const double bg2 = (e.ekin_mean + 1) * (e.ekin_mean + 1) - 1;
  e.bg_mean = bg2 > 0 ? std::sqrt(bg2) : 1e-17;
  e.sig_ekin = std::max(t.sde2 / s, 0.0);
  if (!(e.pz_mean > 0)) e.pz_mean = 1e-17;
  e.xmean(pass) = t.sx / s;
  e.pxmean(pass) = t.spx / s;
  const double var_x = t.sxx / s - e.xmean(pass) * e.xmean(pass);
  e.sig_px = t.spxpx / s - e.pxmean(pass) * e.pxmean(pass);
  e.cor_xpx = t.sxpx / s - e.xmean(pass) * e.pxmean(pass);
  e.ymean(pass) = t.sy / s;
  e.pymean(pass) = t.spy / s;
  const double var_y = t.syy / s - e.ymean(pass) * e.ymean(pass);
  e.sig_py = t.spypy / s - e.pymean(pass) * e.pymean(pass);
  e.cor_ypy = t.sypy / s - e.ymean(pass) * e.pymean(pass);
  if (pass == 1 && ct.l_larmor) {
    e.larmor_mean = t.st / s;
    e.larmor_rms = srt(t.stt / s - e.larmor_mean * e.larmor_mean, "emit Larmor");
  }
  e.eps_x(pass) = 1e6 * srt(var_x * e.sig_px - e.cor_xpx * e.cor_xpx, "emit 2");
  e.eps_y(pass) = 1e6 * srt(var_y * e.sig_py - e.cor_ypy * e.cor_ypy, "emit 3");
  e.eps_z(pass) = e.m_ekin * srt(e.sig_ekin * var_z - c * c, "emit 4");
  if (e.eps_y(pass) != 0) e.eps_ratio(pass) = e.eps_x(pass) / e.eps_y(pass);
  e.sigx(pass) = srt(var_x, "emit 5");
  e.sigy(pass) = srt(var_y, "emit 6");
  e.sigz(pass) = srt(var_z, "emit 7");
  return {c, s};
}

// Solves the weighted normal equations a c = b of a least-squares fit on
// the basis functions in their given order by Gaussian elimination without
// pivoting.  Returns false, leaving c untouched, when an eliminated pivot is
// 0 or, with positive_first, when the first eliminated pivot is not positive.
template <int N>
bool solve_normal(std::array<std::array<double, N>, N> a, std::array<double, N> b, std::array<double, N>& c,
                  bool positive_first) {
  for (int k = 0; k < N; ++k) {
    const double piv = a[k][k];
    if (k > 0 && (piv == 0 || !std::isfinite(piv))) return false;
    if (k == 1 && positive_first && !(piv > 0)) return false;
    for (int i = k + 1; i < N; ++i) {
      const double f = a[i][k] / piv;
      for (int j = k; j < N; ++j) a[i][j] -= f * a[k][j];
      b[i] -= f * b[k];
    }
  }
  std::array<double, N> r{};
  for (int k = N - 1; k >= 0; --k) {
    double v = b[k];
    for (int j = k + 1; j < N; ++j) v -= a[k][j] * r[j];
    r[k] = v / a[k][k];
  }
  c = r;
  return true;
}

// Sums of the fit of one momentum against the basis (1, x, x u, x u^2).
struct MomentumFit {
  double sx = 0, sxx = 0, sp = 0, sxp = 0, sxu = 0, sxu2 = 0, sx2u = 0, sx2u2 = 0, sx2u3 = 0, sx2u4 = 0;
  double sxpu = 0, sxpu2 = 0;

  void add(double w, double x, double p, double u) {
    const double xu = x * u, x2 = x * x;
    sx += w * x;
    sxx += w * x2;
    sp += w * p;
    sxp += w * x * p;
    sxu += w * xu;
    sxu2 += w * xu * u;
    sx2u += w * x2 * u;
    sx2u2 += w * x2 * u * u;
    sx2u3 += w * x2 * u * u * u;
    sx2u4 += w * x2 * u * u * u * u;
    sxpu += w * x * p * u;
    sxpu2 += w * x * p * u * u;
  }
  // Coefficients a, b0, b1, b2 of p = a + (b0 + b1 u + b2 u^2) x for u in
  // units of scale, into cor_coef(1..4, plane, kind); kept when degenerate.
  void solve(double s, double scale, int plane, int kind) const {
    const std::array<std::array<double, 4>, 4> a = {{{s, sx, sxu, sxu2},
                                                      {sx, sxx, sx2u, sx2u2},
                                                      {sxu, sx2u, sx2u2, sx2u3},
                                                      {sxu2, sx2u2, sx2u3, sx2u4}}};
    std::array<double, 4> c{};
    if (!solve_normal<4>(a, {sp, sxp, sxpu, sxpu2}, c, false)) return;
    emitt.cor_coef(1, plane, kind) = c[0];
    emitt.cor_coef(2, plane, kind) = c[1];
    emitt.cor_coef(3, plane, kind) = c[2] / scale;
    emitt.cor_coef(4, plane, kind) = c[3] / (scale * scale);
  }
};

// The fit sweep before pass 2 (u = dz, kind 1, the quadratic chirp) or pass
// 3 (u = dE, kind 2, the cubic chirp), in the unturned x-y frame.  The fits
// are taken on dz / z_scale and u / u_scale, the rms values of pass 1, so
// that the sums of high powers stay of order one.
void fit_sweep(int pass, int jsel, const emit_sweep::Frame& fr, double z_scale, double u_scale) {
  Emitt& e = emitt;
  const double zm = e.zmean(1), em = e.ekin_mean;
  const int kind = pass == 2 ? 1 : 2;
  struct Sums {
    double s = 0, sde = 0;
    std::array<double, 7> sz{};    // sums of w zs^n, n = 1..6
    std::array<double, 4> szde{};  // sums of w zs^n dE, n = 0..3
    MomentumFit fx, fy;
  } t;
  e.n_emit = sweep(jsel, t, [&](const Particle& p, double w, Sums& a) {
    auto& sz = a.sz;
    auto& szde = a.szde;
    a.s += w;
    double x, y, px, py;
    fr.apply(p, x, y, px, py, false);
    const double dz = p.z - zm, de = (p.gamma - 1) - em;
    if (pass == 3) {
      px = px - fitted_momentum(1, 1, dz, x);
      py = py - fitted_momentum(2, 1, dz, y);
    }
    const double zs = dz / z_scale;
    double zn = 1;
    for (int n = 0; n <= 3; ++n) {
      szde[n] += w * zn * de;
      zn *= zs;
    }
    zn = 1;
    for (int n = 1; n <= 6; ++n) {
      zn *= zs;
      sz[n] += w * zn;
    }
    a.sde += w * de;
    const double us = (pass == 2 ? dz : de) / u_scale;
    a.fx.add(w, x, px, us);
    a.fy.add(w, y, py, us);
  });
  const double s = t.s, sde = t.sde;
  const auto& sz = t.sz;
  const auto& szde = t.szde;
  const MomentumFit &fx = t.fx, &fy = t.fy;
  if (e.n_emit >= 5 && s > 0) {
    fx.solve(s, u_scale, 1, kind);
    fy.solve(s, u_scale, 2, kind);
    if (pass == 2) {
      const std::array<std::array<double, 3>, 3> a = {{{s, sz[1], sz[2]}, {sz[1], sz[2], sz[3]}, {sz[2], sz[3], sz[4]}}};
      std::array<double, 3> c{};
      if (solve_normal<3>(a, {sde, szde[1], szde[2]}, c, false)) {
        e.cor_ez(1) = c[0];
        e.cor_ez(2) = c[1] / z_scale;
        e.cor_ez(3) = c[2] / (z_scale * z_scale);
        e.cor_ez(4) = 0;
      }
    } else {
      const std::array<std::array<double, 4>, 4> a = {{{s, sz[1], sz[2], sz[3]},
                                                        {sz[1], sz[2], sz[3], sz[4]},
                                                        {sz[2], sz[3], sz[4], sz[5]},
                                                        {sz[3], sz[4], sz[5], sz[6]}}};
      std::array<double, 4> c{};
      if (solve_normal<4>(a, {sde, szde[1], szde[2], szde[3]}, c, true)) {
        e.cor_ez(1) = c[0];
        e.cor_ez(2) = c[1] / z_scale;
        e.cor_ez(3) = c[2] / (z_scale * z_scale);
        e.cor_ez(4) = c[3] / (z_scale * z_scale * z_scale);
      }
    }
  }
  e.n_emit = 0;
}

// The table values of pass 1 in mm, mrad, MeV and keV.
void table_values(double c) {
  Emitt& e = emitt;
  e.xm_mm = 1000 * e.xmean(1);
  e.sx_mm = 1000 * e.sigx(1);
  e.xpm_mrad = 1000 * e.pxmean(1) / e.pz_mean;
  e.sig_px = srt(e.sig_px, "emit 8");
  e.sxp_mrad = 1000 * e.sig_px / e.pz_mean;
  e.xxp_mrad = e.sigx(1) == 0 ? 0 : 1000 * e.cor_xpx / (e.pz_mean * e.sigx(1));
  e.ym_mm = 1000 * e.ymean(1);
  e.sy_mm = 1000 * e.sigy(1);
  e.ypm_mrad = 1000 * e.pymean(1) / e.pz_mean;
  e.sig_py = srt(e.sig_py, "emit 9");
  e.syp_mrad = 1000 * e.sig_py / e.pz_mean;
  e.yyp_mrad = e.sigy(1) == 0 ? 0 : 1000 * e.cor_ypy / (e.pz_mean * e.sigy(1));
  e.ekin_mev = 1e-6 * e.ekin_mean * e.m_ekin;
  e.p_mev = 1e-6 * e.bg_mean * e.m_pz;
  e.sz_mm = 1000 * e.sigz(1);
  e.sig_ekin = srt(e.sig_ekin, "emit 10");
  e.de_kev = 0.001 * e.m_espread * e.sig_ekin;
  e.dez_kev = e.sigz(1) == 0 ? 0 : 0.001 * e.m_ekin * c / e.sigz(1);
}

// Writes one row; false after the framed message and the quit flag.
bool row(int unit, const std::string& text, const char* message, const std::string& file) {
  if (write_table_row(unit, text)) return true;
  emit_sweep::report_row_error(message, file);
  return false;
}

// The rows of ".Xemit.", ".Yemit." and ".Zemit.", then ".Larmor." and
// ".Sigma."; false when one could not be written.
bool write_pass1_rows(double z_row, const PassResult& r, const SigmaSums& sg) {
  const Emitt& e = emitt;
  const Contrl& ct = contrl;
  const Filenames& fn = filenames;
  const double t = vector.t_run;
  const char* fmt = "(1P,7E12.4)";
  const char* msg = "Error writing emittance data";
  if (!row(unit_xemit, fortio::format(fmt, z_row, t, e.xm_mm, e.sx_mm, e.sxp_mrad, e.eps_x(1), e.xxp_mrad), msg,
           fn.xemit_file) ||
      !row(unit_yemit, fortio::format(fmt, z_row, t, e.ym_mm, e.sy_mm, e.syp_mrad, e.eps_y(1), e.yyp_mrad), msg,
           fn.yemit_file) ||
      !row(unit_zemit, fortio::format(fmt, z_row, t, e.ekin_mev, e.sz_mm, e.de_kev, e.eps_z(1), e.dez_kev), msg,
           fn.zemit_file))
    return false;
  if (ct.larmors &&
      !row(unit_larmor, fortio::format("(1P,4E12.4)", z_row, t, e.larmor_mean, e.larmor_rms), msg, fn.larmor_file))
    return false;
  if (ct.sigmas) {
    // The second moments of (x, px, y, py, dz, dE) of pass 1, the upper
    // triangle row by row.
    const double s = r.s;
    const double sig[23] = {z_row,
                            e.ekin_mev,
                            e.sigx(1) * e.sigx(1),
                            e.cor_xpx,
                            sg.xy / s - e.xmean(1) * e.ymean(1),
                            sg.xpy / s - e.xmean(1) * e.pymean(1),
                            sg.xdz / s,
                            sg.xde / s,
                            e.sig_px * e.sig_px,
                            sg.pxy / s - e.ymean(1) * e.pxmean(1),
                            sg.pxpy / s - e.pymean(1) * e.pxmean(1),
                            sg.pxdz / s,
                            sg.pxde / s,
                            e.sigy(1) * e.sigy(1),
                            e.cor_ypy,
                            sg.ydz / s,
                            sg.yde / s,
                            e.sig_py * e.sig_py,
                            sg.pydz / s,
                            sg.pyde / s,
                            e.sigz(1) * e.sigz(1),
                            r.c,
                            e.sig_ekin * e.sig_ekin};
    std::string text;
    for (double v : sig) text += fortio::format("(1P,E17.9)", v);
    if (!row(unit_sigma, text, msg, fn.sigma_mat_file)) return false;
  }
  return true;
}

// The rows of ".Xemit2.", ".Yemit2." and ".Zemit2." after pass 3.
void write_correlation_rows(double z_row) {
  const Emitt& e = emitt;
  const Filenames& fn = filenames;
  const auto& cc = e.cor_coef;
  const auto& ce = e.cor_ez;
  const double sx = e.sigx(1), sy = e.sigy(1), sz = e.sigz(1), v = e.sig_ekin;
  const char* fmt = "(1P,7E12.4)";
  const char* msg = "Error writing correlation data";
  row(unit_xemit2,
      fortio::format(fmt, z_row, 0.5 * cc(3, 1, 1) * sx * sx * sz, 0.5 * cc(4, 1, 1) * sx * sx * sz * sz, e.eps_x(2),
                     0.5 * cc(3, 1, 2) * sx * sx * v, 0.5 * cc(4, 1, 2) * sx * sx * v * v, e.eps_x(3)),
      msg, fn.xemit2_file) &&
      row(unit_yemit2,
          fortio::format(fmt, z_row, 0.5 * cc(3, 2, 1) * sy * sy * sz, 0.5 * cc(4, 2, 1) * sy * sy * sz * sz,
                         e.eps_y(2), 0.5 * cc(3, 2, 2) * sy * sy * v, 0.5 * cc(4, 2, 2) * sy * sy * v * v, e.eps_y(3)),
          msg, fn.yemit2_file) &&
      row(unit_zemit2,
          fortio::format(fmt, z_row, ce(1), ce(2) * sz, ce(3) * sz * sz, e.eps_z(2), ce(4) * sz * sz * sz, e.eps_z(3)),
          msg, fn.zemit2_file);
}

}  // namespace

namespace emit_sweep {

StoreWork& work() {
  static StoreWork w;
  return w;
}

ChunkSumsCore& chunk_sums() {
  static ChunkSumsCore s;
  return s;
}

void report_row_error(std::string_view message, const std::string& file) {
  if (is_master()) fortio::write(stdout, "(/10X,A/10X,A/10X,'Program stops'/)", message, trimmed(file));
  contrl.l_quit = true;
}

}  // namespace emit_sweep

namespace {
void correlation_passes(int jsel, const emit_sweep::Frame& fr, bool lwrite, double z_row);
}  // namespace

void emittance_monitor(bool lwrite, int jsel) {
  Emitt& e = emitt;
  const Contrl& ct = contrl;

  centroid_and_energy(jsel);
  const double z_row = emit_sweep::row_position();
  double bz = 0;
  if (ct.lbfield) {
    double bx = 0, by = 0, bzc = 0;
    int isol = 0;
    getb(e.xmean(1), e.ymean(1), z_row, bx, by, bzc, isol);
    bz = bzc;
  }
  emit_sweep::Frame fr;
  fr.bz = bz;
  frame_rotation(jsel, fr.cs, fr.sn);
  if (ct.lsub_rot) rotation_rate(jsel);
  fr.omega_rot = e.omega_rot;
  fr.zmean = e.zmean(1);

  SigmaSums sg;
  const PassResult r = pass_sweep(1, jsel, fr, lwrite && ct.sigmas, sg);
  table_values(r.c);
  if (e.n_emit >= 6) {
    // Only the master writes; when its rows fail, every process leaves the
    // monitor with it and ends the tracking at this checkpoint.
    bool ok = !(lwrite && is_master()) || write_pass1_rows(z_row, r, sg);
    if (lwrite && par_divided()) par_bcast(ok);
    if (!ok) {
      contrl.l_quit = true;
      return;
    }
    if (ct.l_tr_emit) tr_sp_emit(jsel, bz, lwrite);
    if (ct.l_core_emit) core_emit(jsel, bz, lwrite);
    if (ct.l_sub_emit) sub_en_emit(jsel, bz, lwrite);
  }
  if (ct.lsub_cor) correlation_passes(jsel, fr, lwrite, z_row);
  // A row of the further tables that the master could not write asked it
  // to quit: so do all.
  if (lwrite && par_divided()) {
    bool quit = contrl.l_quit;
    par_bcast(quit);
    contrl.l_quit = contrl.l_quit || quit;
  }
}

namespace {

// The correlation passes, with the pass-1 rms length and energy spread as
// the units of the fits.
void correlation_passes(int jsel, const emit_sweep::Frame& fr, bool lwrite, double z_row) {
  Emitt& e = emitt;
  const Contrl& ct = contrl;

  const double z_scale = e.sigz(1) > 0 ? e.sigz(1) : 1.0;
  const double e_scale = e.sig_ekin > 0 ? e.sig_ekin : 1.0;
  for (int k = 1; k <= 4; ++k) {
    for (int plane = 1; plane <= 2; ++plane)
      for (int kind = 1; kind <= 2; ++kind) e.cor_coef(k, plane, kind) = 0;
    e.cor_ez(k) = 0;
  }
  SigmaSums unused;
  fit_sweep(2, jsel, fr, z_scale, z_scale);
  pass_sweep(2, jsel, fr, false, unused);
  fit_sweep(3, jsel, fr, z_scale, e_scale);
  pass_sweep(3, jsel, fr, false, unused);
  if (e.n_emit >= 6 && lwrite && ct.l_emit2 && is_master()) write_correlation_rows(z_row);
}

}  // namespace

}  // namespace vorix
