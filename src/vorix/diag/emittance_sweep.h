// What the emittance monitor and its further diagnostics (trace-space, core
// and sub-ensemble emittances) share: the sweep over the particles that a
// steering row selects, and the frame in which their moments are taken.
// Internal to diag/.
#pragma once

#include <cmath>
#include <string>
#include <string_view>

#include "vorix/core/constants.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/input.h"
#include "vorix/core/steer.h"
#include "vorix/core/store.h"
#include "vorix/core/zdump.h"

namespace vorix::emit_sweep {

// Work vectors of the sweeps, allocated once.
StoreWork& work();

// One particle of a sweep, as fetched from the store.
struct Particle {
  double x, y, z, px, py, pz, q, gamma, theta;
  int species;
  int status;
};

// Calls f(p, w) for every particle whose status the steering row jsel
// selects, w = |q|, and returns the number of such particles.  The particles
// are read at the local-emittance plane with "LOCAL_EMIT".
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
    const Particle p{y(1), y(2), y(3), y(4), y(5), y(6), y(8), y(9), larmor ? y(10) : 0.0, wk.iy(2), status};
    f(p, std::abs(p.q));
    ++n;
  }
  return n;
}

inline double mass(int species) {
  return species >= 1 && species <= n_species ? konstanten.table(species, 1) : 0.0;
}
inline double mass_kev(int species) {
  return species >= 1 && species <= n_species ? konstanten.table(species, 2) : 0.0;
}
inline double half_inverse_mass(int species) {
  return species >= 1 && species <= n_species ? konstanten.table(species, 4) : 0.0;
}

// The drift of a particle to the mean z of the bunch ("LPROJECT_EMIT").
inline void project(double& x, double& y, double px, double py, double pz, double zm, double z) {
  if (!contrl.lproject_emit || !(pz > 0)) return;
  const double d = zm - z;
  x += px / pz * d;
  y += py / pz * d;
}

// The frame of the moments: canonical momenta in the solenoid field bz
// (c*B, V/m) unless "LMAGNETIZED", the rotation rate removed with
// "LSUB_ROT", the drift to the mean z with "LPROJECT_EMIT", and the turn of
// the x-y frame by cs, sn with "LSUB_COUP" (when turned is set).
struct Frame {
  double bz = 0, cs = 1, sn = 0;
  double omega_rot = 0, zmean = 0;

  void apply(const Particle& p, double& x, double& y, double& px, double& py, bool turned = true) const {
    const Contrl& ct = contrl;
    x = p.x;
    y = p.y;
    px = p.px;
    py = p.py;
    if (!ct.lmagnetized) {
      const double kc = half_inverse_mass(p.species);
      px -= kc * y * bz;
      py += kc * x * bz;
    }
    if (ct.lsub_rot) {
      px += omega_rot * y;
      py -= omega_rot * x;
    }
    project(x, y, px, py, p.pz, zmean, p.z);
    if (turned && ct.lsub_coup) {
      const double xr = cs * x + sn * y, yr = cs * y - sn * x;
      const double pxr = cs * px + sn * py, pyr = cs * py - sn * px;
      x = xr;
      y = yr;
      px = pxr;
      py = pyr;
    }
  }
};

// The frame of the further diagnostics: the angle "ROT_ANG" and the rotation
// rate the monitor left, the bunch centre of pass 1.
inline Frame monitor_frame(double bz) {
  Frame f;
  f.bz = bz;
  f.cs = std::cos(emitt.rot_ang);
  f.sn = std::sin(emitt.rot_ang);
  f.omega_rot = emitt.omega_rot;
  f.zmean = emitt.zmean(1);
  return f;
}

// Position of a row: the local-emittance plane with "LOCAL_EMIT", else the
// mean z of pass 1.
inline double row_position() { return contrl.local_emit ? zdump.z_check : emitt.zmean(1); }

// A row of a diagnostic table that cannot be written: the framed message
// naming the table; the quit flag ends the tracking at its checkpoint.
void report_row_error(std::string_view message, const std::string& file);

}  // namespace vorix::emit_sweep
