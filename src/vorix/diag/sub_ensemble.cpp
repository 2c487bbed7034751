// Sub-ensemble emittance: the transverse emittance of the bunch without the
// particles that crossed the bunch axis in the crossover range (status 4),
// whose charge is reported apart.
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

// Gathers weighted sums in one sweep, then turns them into means, centred second moments and
// emittances in emitt. All processes store the results; only the master writes the row.
void sub_en_emit(int jsel, double bz, bool lwrite) {
  Emitt& e = emitt;
  const emit_sweep::Frame fr = emit_sweep::monitor_frame(bz);
  struct Sums {
    double n = 0, s = 0, s4 = 0;  // n: particles besides the crossover ones
    double sx = 0, spx = 0, sxx = 0, spxpx = 0, sxpx = 0;
    double sy = 0, spy = 0, syy = 0, spypy = 0, sypy = 0;
  } t;
  emit_sweep::sweep(jsel, t, [&fr](const emit_sweep::Particle& p, double w, Sums& a) {
    // Returns before n and s are touched, so crossover particles add to s4 alone.
    if (p.status == 4) {
      a.s4 += w;
      return;
    }
    a.n += 1;
    a.s += w;
    double x, y, px, py;
    fr.apply(p, x, y, px, py);
    emit_sweep::add_transverse(a, w, x, y, px, py);
  });
  const int n = static_cast<int>(t.n);
  double s = t.s;
  const double s4 = t.s4, sx = t.sx, spx = t.spx, sxx = t.sxx, spxpx = t.spxpx, sxpx = t.sxpx;
  const double sy = t.sy, spy = t.spy, syy = t.syy, spypy = t.spypy, sypy = t.sypy;
  // The charge test prevents a division by zero; at least five particles are required besides.
  if (n >= 5 && s != 0) {
    e.ens_xmean = sx / s;
    e.ens_pxmean = spx / s;
    e.ens_ymean = sy / s;
    e.ens_pymean = spy / s;
    e.ens_sigx = sxx / s - e.ens_xmean * e.ens_xmean;
    e.ens_sigpx = spxpx / s - e.ens_pxmean * e.ens_pxmean;
    e.ens_xpx = sxpx / s - e.ens_xmean * e.ens_pxmean;
    e.ens_sigy = syy / s - e.ens_ymean * e.ens_ymean;
    e.ens_sigpy = spypy / s - e.ens_pymean * e.ens_pymean;
    e.ens_ypy = sypy / s - e.ens_ymean * e.ens_pymean;
    // The emittances need ens_sigx and ens_sigy while they still hold variances; the lines below
    // overwrite them with rms sizes scaled by 1000. Variances 1e-6 and 4 with correlation 1e-3
    // give 1e6 * sqrt(4e-6 - 1e-6), about 1732, and a size of 1.
    e.ens_eps_x = 1e6 * srt(e.ens_sigx * e.ens_sigpx - e.ens_xpx * e.ens_xpx, "Subemit 1");
    e.ens_eps_y = 1e6 * srt(e.ens_sigy * e.ens_sigpy - e.ens_ypy * e.ens_ypy, "Subemit 2");
    e.ens_sigx = 1000 * srt(e.ens_sigx, "Subemit 3");
    e.ens_sigy = 1000 * srt(e.ens_sigy, "Subemit 4");
  } else {
    // Too few particles besides the crossover ones: the row carries zeros
    // and still the crossover charge.
    s = 0;
    // Only the four values of the row are cleared; the means and the other moments keep what they
    // held.
    e.ens_eps_x = e.ens_eps_y = e.ens_sigx = e.ens_sigy = 0;
  }
  // The row ends with the two charges, s without the crossover particles and s4 for them alone.
  if (contrl.sub_emits && lwrite && is_master()) {
    const std::string row = fortio::format("(1P,8E12.4)", emit_sweep::row_position(), vector.t_run, e.ens_sigx,
                                           e.ens_sigy, e.ens_eps_x, e.ens_eps_y, s, s4);
    if (!write_table_row(unit_sub_emit, row))
      emit_sweep::report_row_error("Error writing emittance data",
                                   input.cross_start == input.cross_end ? filenames.subemit_file : filenames.cr_emit_file);
  }
}

}  // namespace vorix
