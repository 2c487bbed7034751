// The per-step beam monitor: the running sums that put_data collects while
// the particles of a time step are stored back become the bunch centre, the
// rms sizes, the mean momenta and the active charge (element 0 of the
// centroid members of emitt), and with space charge a bound on the next time
// step from the change of the bunch size.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "fortio/format.h"
#include "vorix/core/bunch.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/spch.h"
#include "vorix/core/spch3d.h"
#include "vorix/diag/emittance.h"
#include "vorix/parallel/parallel.h"
#include "vorix/core/numutil.h"
#include "vorix/core/store.h"

namespace vorix {

namespace {

// Bound on the next time step: the step stays as it is while the bunch keeps
// its size, and shrinks as the size changes by more grid cells per step.
void step_bound(double dsigx, double dsigy, double dsigz, double dsigr) {
  if (grid.l_bunch_changed || contrl.l_emission) {
    input.h_limit = input.h_step;
    grid.l_bunch_changed = false;
    return;
  }
  double d;
  if (contrl.lspch3d || contrl.lspch3dmg) {
    d = std::max({std::abs(dsigx) * spch3d.grid3hxi, std::abs(dsigy) * spch3d.grid3hyi,
                  std::abs(dsigz) * spch3d.grid3hzi});
  } else {
    // The ring spacings are 0 until a field exists: a zero spacing gives no
    // bound.
    const double dr = spch.r_binc.size() > 0 ? spch.r_binc(2, grid.nrad - 1) : 0;
    const double dz = spch.z_binc.size() > 0 ? spch.z_binc(2, 0) : 0;
    d = std::max(dr != 0 ? std::abs(dsigr) / dr : 0.0, dz != 0 ? std::abs(dsigz) / dz : 0.0);
  }
  input.h_limit = d == 0 ? input.h_step : input.h_step / d * grid.exp_control;
}

}  // namespace

void beam_monitor() {
  summing_combine();
  Summing& s = summing;
  Emitt& e = emitt;
  Contrl& c = contrl;
  const int n = s.n_sum;
  const double w = s.sum_w;
  const bool waiting = c.l_emission || c.l_sec_waiting;

  if (n == 0 && !waiting) {
    if (is_master()) fortio::write(stdout, "(/10X,'No active particles on stack'/10X,'Program stops')");
    c.l_quit = true;
    return;
  }

  if (n < 5) {
    if (n >= 1 && !waiting) e.zmean(0) = s.sum_z / w + s.z_ofs;
    c.l_few_part = true;
    e.sigx(0) = e.sigy(0) = e.sigz(0) = 0;
    e.sigr = 0;
    e.qsum(0) = 0;
    e.gam_mean = 1;
    e.beta_mean = 0;
  } else {
    c.l_few_part = false;
    const double sigx_old = e.sigx(0), sigy_old = e.sigy(0), sigz_old = e.sigz(0), sigr_old = e.sigr;
    const double xb = s.sum_x / w, yb = s.sum_y / w, zb = s.sum_z / w;
    e.sigx(0) = srt(s.sum_xx / w - xb * xb, "beam 1");
    e.sigy(0) = srt(s.sum_yy / w - yb * yb, "beam 2");
    e.sigz(0) = srt(s.sum_zz / w - zb * zb, "beam 3");
    e.xmean(0) = xb + s.x_ofs;
    e.ymean(0) = yb + s.y_ofs;
    e.zmean(0) = zb + s.z_ofs;
    e.pxmean(0) = s.sum_px / w;
    e.pymean(0) = s.sum_py / w;
    const double pz = s.sum_pz / w;
    e.gam_mean = std::sqrt(1 + e.pxmean(0) * e.pxmean(0) + e.pymean(0) * e.pymean(0) + pz * pz);
    e.beta_mean = pz / e.gam_mean;
    e.qsum(0) = s.sum_q;
    if (c.l_spch_on) {
      e.sigr = (e.sigx(0) + e.sigy(0)) / 2;
      step_bound(sigx_old - e.sigx(0), sigy_old - e.sigy(0), sigz_old - e.sigz(0), sigr_old - e.sigr);
    }
    bunch.z_tail = s.z_low;
    bunch.z_head = s.z_high;
  }

  if (c.lmonitor && is_master())
    fortio::write(stdout, "(5X,I7,' Particles at z = ',1P,G12.4)", n, e.zmean(0));
  bunch.debunch_limit = e.sigz(0) * bunch.debunch;

  // The next step sums about this centre, which keeps the variances accurate
  // however far the bunch has travelled.
  s = Summing{};
  s.x_ofs = e.xmean(0);
  s.y_ofs = e.ymean(0);
  s.z_ofs = e.zmean(0);
}

}  // namespace vorix
