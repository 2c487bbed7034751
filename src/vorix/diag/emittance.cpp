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
#include "vorix/core/steer.h"
#include "vorix/core/zdump.h"
#include "vorix/diag/emittance.h"
#include "vorix/diag/output_files.h"
#include "vorix/fields/solenoid.h"
#include "vorix/parallel/parallel.h"
#include "vorix/core/numutil.h"
#include "vorix/core/constants.h"
#include "vorix/core/store.h"

namespace vorix {

namespace {

// Work vectors of the sweeps, allocated once.
StoreWork& work() {
  static StoreWork w;
  return w;
}

// One particle of a sweep, as fetched from the store.
struct Particle {
  double x, y, z, px, py, pz, q, gamma, theta;
  int species;
};

// Calls f(p, w) for every particle whose status the steering row jsel
// selects, w = |q|, and returns the number of such particles.
template <class F>
int sweep(int jsel, F&& f) {
  StoreWork& wk = work();
  const bool lall = !contrl.local_emit;
  const bool larmor = contrl.l_larmor && input.n_real >= 10;
  int n = 0;
  for (int k = 0; k < input.n_part; ++k) {
    get_data(k, wk.y, wk.iy, lall);
    const int status = wk.iy(3);
    if (status < -100 || status > 100 || !steer.stat(jsel, status)) continue;
    const auto& y = wk.y;
    const Particle p{y(1), y(2), y(3), y(4), y(5), y(6), y(8), y(9), larmor ? y(10) : 0.0, wk.iy(2)};
    f(p, std::abs(p.q));
    ++n;
  }
  return n;
}

std::string trim(const std::string& s) {
  const auto e = s.find_last_not_of(' ');
  return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

double mass(int species) {
  return species >= 1 && species <= n_species ? konstanten.table(species, 1) : 0.0;
}
double half_inverse_mass(int species) {
  return species >= 1 && species <= n_species ? konstanten.table(species, 4) : 0.0;
}

// The drift of a particle to the mean z of the bunch ("LPROJECT_EMIT").
void project(double& x, double& y, double px, double py, double pz, double zm, double z) {
  if (!contrl.lproject_emit || !(pz > 0)) return;
  const double d = zm - z;
  x += px / pz * d;
  y += py / pz * d;
}

// First sweep: centroid, mean energy and the species mass factors.
void centroid_and_energy(int jsel) {
  Emitt& e = emitt;
  std::array<double, n_species + 1> e_type{}, er_type{}, p_type{}, w_type{};
  double s = 0, sx = 0, sy = 0, sz = 0, spz = 0, g1 = 0;
  e.n_emit = sweep(jsel, [&](const Particle& p, double w) {
    const double g = p.gamma - 1;
    s += w;
    sx += w * p.x;
    sy += w * p.y;
    sz += w * p.z;
    spz += w * p.pz;
    g1 += w * g;
    // Particles of no known species (mass 0, see mass()) share slot 0.
    const int sp = p.species >= 1 && p.species <= n_species ? p.species : 0;
    e_type[sp] += w * g;
    er_type[sp] += w * g * g;
    p_type[sp] += w * p.pz;
    w_type[sp] += w;
  });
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
    double s = 0, st = 0;
    e.n_emit = sweep(jsel, [&](const Particle& p, double w) {
      s += w;
      st += w * p.theta;
    });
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
  double s = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  e.n_emit = sweep(jsel, [&](const Particle& p, double w) {
    double x = p.x, y = p.y;
    project(x, y, p.px, p.py, p.pz, zm, p.z);
    s += w;
    sx += w * x;
    sy += w * y;
    sxx += w * x * x;
    syy += w * y * y;
    sxy += w * x * y;
  });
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
  double s = 0, sx = 0, sy = 0, spx = 0, spy = 0, sxx = 0, syy = 0, sxpy = 0, sypx = 0;
  e.n_emit = sweep(jsel, [&](const Particle& p, double w) {
    double x = p.x, y = p.y;
    project(x, y, p.px, p.py, p.pz, zm, p.z);
    s += w;
    sx += w * x;
    sy += w * y;
    spx += w * p.px;
    spy += w * p.py;
    sxx += w * x * x;
    syy += w * y * y;
    sxpy += w * x * p.py;
    sypx += w * y * p.px;
  });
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

// Moments of pass 1; returns C = <dz dE>.
double first_pass(int jsel, double bz, double cs, double sn) {
  Emitt& e = emitt;
  const Contrl& ct = contrl;
  const double zm = e.zmean(1), em = e.ekin_mean, om = e.omega_rot;
  double s = 0, sx = 0, spx = 0, sxx = 0, spxpx = 0, sxpx = 0;
  double sy = 0, spy = 0, syy = 0, spypy = 0, sypy = 0;
  double sdz2 = 0, sde2 = 0, sdzde = 0, st = 0, stt = 0;
  e.qsum(1) = 0;
  e.n_emit = sweep(jsel, [&](const Particle& p, double w) {
    s += w;
    e.qsum(1) += p.q;
    double x = p.x, y = p.y, px = p.px, py = p.py;
    if (!ct.lmagnetized) {
      // Canonical momenta in the solenoid field.
      const double kc = half_inverse_mass(p.species);
      px -= kc * y * bz;
      py += kc * x * bz;
    }
    if (ct.lsub_rot) {
      px += om * y;
      py -= om * x;
    }
    project(x, y, px, py, p.pz, zm, p.z);
    if (ct.lsub_coup) {
      const double xr = cs * x + sn * y, yr = cs * y - sn * x;
      const double pxr = cs * px + sn * py, pyr = cs * py - sn * px;
      x = xr;
      y = yr;
      px = pxr;
      py = pyr;
    }
    const double de = (p.gamma - 1) - em, dz = p.z - zm;
    sx += w * x;
    spx += w * px;
    sxx += w * x * x;
    spxpx += w * px * px;
    sxpx += w * x * px;
    sy += w * y;
    spy += w * py;
    syy += w * y * y;
    spypy += w * py * py;
    sypy += w * y * py;
    sdz2 += w * dz * dz;
    sde2 += w * de * de;
    sdzde += w * dz * de;
    st += w * p.theta;
    stt += w * p.theta * p.theta;
  });
  if (e.n_emit < 5 || s == 0) {
    e.ekin_mean = e.bg_mean = 1e-17;
    e.sigx(1) = e.sigy(1) = e.sigz(1) = 0;
    e.pxmean(1) = e.pymean(1) = 0;
    e.eps_x(1) = e.eps_y(1) = e.eps_z(1) = 0;
    e.sig_px = e.cor_xpx = e.sig_py = e.cor_ypy = 0;
    e.sig_ekin = 0;
    e.dez_kev = 0;
    return 0;
  }
  const double c = sdzde / s;
  const double var_z = sdz2 / s;
  const double bg2 = (e.ekin_mean + 1) * (e.ekin_mean + 1) - 1;
  e.bg_mean = bg2 > 0 ? std::sqrt(bg2) : 1e-17;
  e.sig_ekin = std::max(sde2 / s, 0.0);
  if (!(e.pz_mean > 0)) e.pz_mean = 1e-17;
  e.xmean(1) = sx / s;
  e.pxmean(1) = spx / s;
  const double var_x = sxx / s - e.xmean(1) * e.xmean(1);
  e.sig_px = spxpx / s - e.pxmean(1) * e.pxmean(1);
  e.cor_xpx = sxpx / s - e.xmean(1) * e.pxmean(1);
  e.ymean(1) = sy / s;
  e.pymean(1) = spy / s;
  const double var_y = syy / s - e.ymean(1) * e.ymean(1);
  e.sig_py = spypy / s - e.pymean(1) * e.pymean(1);
  e.cor_ypy = sypy / s - e.ymean(1) * e.pymean(1);
  if (ct.l_larmor) {
    e.larmor_mean = st / s;
    e.larmor_rms = srt(stt / s - e.larmor_mean * e.larmor_mean, "emit Larmor");
  }
  e.eps_x(1) = 1e6 * srt(var_x * e.sig_px - e.cor_xpx * e.cor_xpx, "emit 2");
  e.eps_y(1) = 1e6 * srt(var_y * e.sig_py - e.cor_ypy * e.cor_ypy, "emit 3");
  e.eps_z(1) = e.m_ekin * srt(e.sig_ekin * var_z - c * c, "emit 4");
  if (e.eps_y(1) != 0) e.eps_ratio(1) = e.eps_x(1) / e.eps_y(1);
  e.sigx(1) = srt(var_x, "emit 5");
  e.sigy(1) = srt(var_y, "emit 6");
  e.sigz(1) = srt(var_z, "emit 7");
  return c;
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

// The rows of ".Xemit.", ".Yemit." and ".Zemit."; on a write error the name
// of the table that failed, else an empty text.
std::string write_rows(double z_row) {
  const Emitt& e = emitt;
  const double t = vector.t_run;
  const char* fmt = "(1P,7E12.4)";
  if (!write_table_row(unit_xemit, fortio::format(fmt, z_row, t, e.xm_mm, e.sx_mm, e.sxp_mrad, e.eps_x(1), e.xxp_mrad)))
    return filenames.xemit_file;
  if (!write_table_row(unit_yemit, fortio::format(fmt, z_row, t, e.ym_mm, e.sy_mm, e.syp_mrad, e.eps_y(1), e.yyp_mrad)))
    return filenames.yemit_file;
  if (!write_table_row(unit_zemit, fortio::format(fmt, z_row, t, e.ekin_mev, e.sz_mm, e.de_kev, e.eps_z(1), e.dez_kev)))
    return filenames.zemit_file;
  return {};
}

}  // namespace

void emittance_monitor(bool lwrite, int jsel) {
  Emitt& e = emitt;
  const Contrl& ct = contrl;

  centroid_and_energy(jsel);
  const double z_row = ct.local_emit ? zdump.z_check : e.zmean(1);
  double bz = 0;
  if (ct.lbfield) {
    double bx = 0, by = 0, bzc = 0;
    int isol = 0;
    getb(e.xmean(1), e.ymean(1), z_row, bx, by, bzc, isol);
    bz = bzc;
  }
  double cs = 1, sn = 0;
  frame_rotation(jsel, cs, sn);
  if (ct.lsub_rot) rotation_rate(jsel);

  const double c = first_pass(jsel, bz, cs, sn);
  table_values(c);
  if (e.n_emit < 6) return;
  if (lwrite && is_master()) {
    const std::string failed = write_rows(z_row);
    if (!failed.empty()) {
      fortio::write(stdout, "(/10X,'Error writing emittance data'/10X,A/10X,'Program stops'/)", trim(failed));
      contrl.l_quit = true;
      return;
    }
  }
  if (ct.l_tr_emit) tr_sp_emit(jsel, bz, lwrite);
  if (ct.l_core_emit) core_emit(jsel, bz, lwrite);
  if (ct.l_sub_emit) sub_en_emit(jsel, bz, lwrite);
}

}  // namespace vorix
