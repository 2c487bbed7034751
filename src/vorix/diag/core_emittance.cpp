// Core emittance: how the emittance is shared over the bunch.  Every counted
// particle gets its own invariant in the rms ellipse of pass 1 of the
// emittance monitor; sorted by it, the particles with the smallest
// invariants form cores of 95, 90 and 80 % of the particles ("C99_EMITS":
// 99.99, 99.9 and 99 %), whose summed invariants over the whole charge are
// the core emittances.  The invariants and fractions are single precision.
#include <cmath>
#include <string>

#include "fortio/format.h"
#include "vorix/core/coreemit.h"
#include "vorix/core/numutil.h"
#include "vorix/core/store.h"
#include "vorix/diag/emittance.h"
#include "vorix/diag/emittance_sweep.h"
#include "vorix/core/filenames.h"
#include "vorix/core/units.h"
#include "vorix/parallel/parallel.h"

namespace vorix {

namespace {

// Charge-weighted invariant 0.5 w (eps u^2 + v^2/eps) in single precision,
// 0 without emittance.
double invariant(float w, double eps, double u, double v) {
  if (eps == 0) return 0;
  return static_cast<float>(0.5 * w * (eps * u * u + v * v / eps));
}

}  // namespace

void core_emit(int jsel, double bz, bool lwrite) {
  Emitt& e = emitt;
  Coreemit& c = coreemit;
  const emit_sweep::Frame fr = emit_sweep::monitor_frame(bz);
  auto clear = [&](int k) {
    c.cemitx(k) = c.cemity(k) = c.cemitz(k) = 0;
    for (int f = 1; f <= 3; ++f)
      for (int plane = 1; plane <= 3; ++plane) e.core_eps(f, plane) = 0;
  };
  // The arrays hold one entry per store column; a bunch that does not fit
  // (or no arrays at all) gives no core values.
  const long capacity = c.epsix.size();
  int n = 0;
  if (e.eps_x(1) == 0 && e.eps_y(1) == 0 && e.eps_z(1) == 0) {
    if (capacity < 1) return;
    n = 1;
    clear(1);
  } else {
    const double rx = e.sigx(1) > 0 ? e.cor_xpx / (e.sigx(1) * e.sigx(1)) : 0;
    const double ry = e.sigy(1) > 0 ? e.cor_ypy / (e.sigy(1) * e.sigy(1)) : 0;
    const double rz = e.sigz(1) > 0 ? e.dez_kev / e.sigz(1) : 0;
    // This process's particles fill the lists from entry 1; the lists of
    // all processes are then joined in rank order, which is column order.
    struct Sums {
      double s = 0;
    } t;
    emit_sweep::sweep(jsel, t, [&](const emit_sweep::Particle& p, double wq, Sums& a) {
      if (n >= capacity) return;
      const float w = static_cast<float>(wq);
      a.s += w;
      ++n;
      double x, y, px, py;
      fr.apply(p, x, y, px, py);
      const double dx = x - e.xmean(1), dy = y - e.ymean(1), dz = p.z - e.zmean(1);
      c.epsix(n) = invariant(w, e.eps_x(1), dx / e.sigx(1), ((px - e.pxmean(1)) - rx * dx) * 1000 * e.sx_mm);
      c.epsiy(n) = invariant(w, e.eps_y(1), dy / e.sigy(1), ((py - e.pymean(1)) - ry * dy) * 1000 * e.sy_mm);
      c.epsiz(n) = invariant(w, e.eps_z(1), dz / e.sigz(1),
                             ((p.gamma - 1 - e.ekin_mean) * emit_sweep::mass_kev(p.species) - rz * dz) * e.sz_mm);
    });
    const double s = t.s;
    if (capacity >= 1) {
      par_allgather_r8_1d(n, &c.epsix(1));
      par_allgather_r8_1d(n, &c.epsiy(1));
      n = par_allgather_r8_1d(n, &c.epsiz(1));
    }
    e.n_emit = n;
    if (n < 1) return;
    if (s == 0) {
      clear(n);
    } else {
      for (int k = 1; k <= n; ++k) c.i_arrx(k) = c.i_arry(k) = c.i_arrz(k) = k;
      indexx(n, c.epsix, c.i_arrx);
      indexx(n, c.epsiy, c.i_arry);
      indexx(n, c.epsiz, c.i_arrz);
      double ax = 0, ay = 0, az = 0;
      const double step = 100.0 / n;
      for (int k = 1; k <= n; ++k) {
        ax += c.epsix(c.i_arrx(k)) / s;
        ay += c.epsiy(c.i_arry(k)) / s;
        az += c.epsiz(c.i_arrz(k)) / s;
        c.cemitx(k) = ax;
        c.cemity(k) = ay;
        c.cemitz(k) = az;
        c.percx(k) = k * step;
      }
      const bool c99 = contrl.c99_emits;
      const double fractions[3] = {c99 ? static_cast<double>(99.99f) : 95.0, c99 ? static_cast<double>(99.9f) : 90.0,
                                   c99 ? 99.0 : 80.0};
      for (int f = 0; f < 3; ++f) {
        const double frac = fractions[f];
        const int i = static_cast<int>(frac / step);
        double vx, vy, vz;
        if (i >= n) {
          // The core holds every particle: the full value.
          vx = c.cemitx(n);
          vy = c.cemity(n);
          vz = c.cemitz(n);
        } else if (i < 1) {
          // Fewer particles below the fraction than one: interpolate from 0.
          const double t = frac / c.percx(1);
          vx = c.cemitx(1) * t;
          vy = c.cemity(1) * t;
          vz = c.cemitz(1) * t;
        } else {
          const double t = (frac - c.percx(i)) / (c.percx(i + 1) - c.percx(i));
          vx = c.cemitx(i) + (c.cemitx(i + 1) - c.cemitx(i)) * t;
          vy = c.cemity(i) + (c.cemity(i + 1) - c.cemity(i)) * t;
          vz = c.cemitz(i) + (c.cemitz(i + 1) - c.cemitz(i)) * t;
        }
        e.core_eps(f + 1, 1) = vx;
        e.core_eps(f + 1, 2) = vy;
        e.core_eps(f + 1, 3) = vz;
      }
    }
  }
  if (contrl.c_emits && lwrite && is_master()) {
    const auto& ce = e.core_eps;
    const std::string row =
        fortio::format("(1P,13E12.4)", e.zmean(1), c.cemitx(n), ce(1, 1), ce(2, 1), ce(3, 1), c.cemity(n), ce(1, 2),
                       ce(2, 2), ce(3, 2), c.cemitz(n), ce(1, 3), ce(2, 3), ce(3, 3));
    if (!write_table_row(unit_cemit, row))
      emit_sweep::report_row_error("Error writing core emittance data", filenames.cemit_file);
  }
}

}  // namespace vorix
