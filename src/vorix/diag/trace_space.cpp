// Trace-space emittance: the transverse coordinates paired with the angles
// x' = px/pz, y' = py/pz, and z with beta_z - 1, on the particles and in the
// frame of pass 1 of the emittance monitor.  Particles moving backwards
// (pz <= 0) have no angles and are left out.
#include <array>
#include <cmath>
#include <string>

#include "fortio/format.h"
#include "vorix/core/numutil.h"
#include "vorix/core/store.h"
#include "vorix/diag/emittance.h"
#include "vorix/diag/emittance_sweep.h"
#include "vorix/core/filenames.h"
#include "vorix/core/units.h"
#include "vorix/parallel/parallel.h"

namespace vorix {

void tr_sp_emit(int jsel, double bz, bool lwrite) {
  Emitt& e = emitt;
  const emit_sweep::Frame fr = emit_sweep::monitor_frame(bz);
  const double zm = e.zmean(1);
  int n = 0;
  double s = 0, sg = 0;
  double sx = 0, sxx = 0, sxp = 0, sxxp = 0, sxpxp = 0;
  double sy = 0, syy = 0, syp = 0, syyp = 0, sypyp = 0;
  double sz = 0, szz = 0, sd = 0, sdd = 0, szd = 0;
  std::array<double, 6> ref{};
  emit_sweep::sweep(jsel, [&](const emit_sweep::Particle& p, double w) {
    if (!(p.pz > 0)) return;
    ++n;
    s += w;
    double x, y, px, py;
    fr.apply(p, x, y, px, py);
    double xp = px / p.pz, yp = py / p.pz;
    double dz = p.z - zm, delta = (p.pz - p.gamma) / p.gamma;
    // The sums are taken about the first counted particle's values: the
    // same moments, and exactly no spread when every particle has the same
    // value (beta_z - 1 of a mono-energetic bunch is far from 0).
    if (n == 1) ref = {x, xp, y, yp, dz, delta};
    x -= ref[0];
    xp -= ref[1];
    y -= ref[2];
    yp -= ref[3];
    dz -= ref[4];
    delta -= ref[5];
    sg += w * p.gamma;
    sx += w * x;
    sxx += w * x * x;
    sxp += w * xp;
    sxxp += w * x * xp;
    sxpxp += w * xp * xp;
    sy += w * y;
    syy += w * y * y;
    syp += w * yp;
    syyp += w * y * yp;
    sypyp += w * yp * yp;
    sz += w * dz;
    szz += w * dz * dz;
    sd += w * delta;
    sdd += w * delta * delta;
    szd += w * dz * delta;
  });
  if (n >= 5 && s != 0) {
    // Area of the rms ellipse of the pair (a, b) from its sums.
    auto area2 = [s](double sa, double saa, double sb, double sbb, double sab) {
      const double ma = sa / s, mb = sb / s;
      const double c = sab / s - ma * mb;
      return (saa / s - ma * ma) * (sbb / s - mb * mb) - c * c;
    };
    const double g = sg / s;
    e.eps_tr(1) = 1e6 * e.pz_mean * srt(area2(sx, sxx, sxp, sxpxp, sxxp), "TRemit 1");
    e.eps_tr(2) = 1e6 * e.pz_mean * srt(area2(sy, syy, syp, sypyp, syyp), "TRemit 2");
    e.eps_tr(3) = e.pz_mean * e.m_pz * g * g * srt(area2(sz, szz, sd, sdd, szd), "TRemit 3");
  } else {
    e.eps_tr(1) = e.eps_tr(2) = e.eps_tr(3) = 0;
  }
  if (contrl.tr_emits && lwrite && is_master()) {
    const std::string row = fortio::format("(1P,5E12.4)", emit_sweep::row_position(), vector.t_run, e.eps_tr(1),
                                           e.eps_tr(2), e.eps_tr(3));
    if (!write_table_row(unit_tremit, row)) emit_sweep::report_row_error("Error writing emittance data", filenames.tremit_file);
  }
}

}  // namespace vorix
