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
  // The values of a particle in the pairs of the table: x, x', y, y', the
  // distance from the mean z and beta_z - 1; false for a particle without
  // angles.
  auto values = [&fr, zm](const emit_sweep::Particle& p, std::array<double, 6>& v) {
    if (!(p.pz > 0)) return false;
    double x, y, px, py;
    fr.apply(p, x, y, px, py);
    v = {x, px / p.pz, y, py / p.pz, p.z - zm, (p.pz - p.gamma) / p.gamma};
    return true;
  };
  // The sums are taken about the first counted particle's values: the same
  // moments, and exactly no spread when every particle has the same value
  // (beta_z - 1 of a mono-energetic bunch is far from 0).
  std::array<double, 6> ref{};
  emit_sweep::first_values(jsel, ref, values);
  struct Sums {
    double n = 0, s = 0, sg = 0;
    double sx = 0, sxx = 0, sxp = 0, sxxp = 0, sxpxp = 0;
    double sy = 0, syy = 0, syp = 0, syyp = 0, sypyp = 0;
    double sz = 0, szz = 0, sd = 0, sdd = 0, szd = 0;
  } t;
  emit_sweep::sweep(jsel, t, [&](const emit_sweep::Particle& p, double w, Sums& a) {
    std::array<double, 6> v{};
    if (!values(p, v)) return;
    a.n += 1;
    a.s += w;
    const double x = v[0] - ref[0], xp = v[1] - ref[1], y = v[2] - ref[2], yp = v[3] - ref[3];
    const double dz = v[4] - ref[4], delta = v[5] - ref[5];
    a.sg += w * p.gamma;
    a.sx += w * x;
    a.sxx += w * x * x;
    a.sxp += w * xp;
    a.sxxp += w * x * xp;
    a.sxpxp += w * xp * xp;
    a.sy += w * y;
    a.syy += w * y * y;
    a.syp += w * yp;
    a.syyp += w * y * yp;
    a.sypyp += w * yp * yp;
    a.sz += w * dz;
    a.szz += w * dz * dz;
    a.sd += w * delta;
    a.sdd += w * delta * delta;
    a.szd += w * dz * delta;
  });
  const int n = static_cast<int>(t.n);
  const double s = t.s, sg = t.sg;
  const double sx = t.sx, sxx = t.sxx, sxp = t.sxp, sxxp = t.sxxp, sxpxp = t.sxpxp;
  const double sy = t.sy, syy = t.syy, syp = t.syp, syyp = t.syyp, sypyp = t.sypyp;
  const double sz = t.sz, szz = t.szz, sd = t.sd, sdd = t.sdd, szd = t.szd;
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
