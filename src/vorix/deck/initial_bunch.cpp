// Preparation of the bunch as read: the &NEWRUN bunch parameters (rms sizes,
// offsets, correlations, angles, charge, emission times), the emission order,
// then the start-up checks and records.
#include "vorix/deck/initial_bunch.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>

#include "fortio/format.h"
#include "vorix/core/bunch.h"
#include "vorix/core/c_aperture.h"
#include "vorix/core/contrl.h"
#include "vorix/core/coreemit.h"
#include "vorix/core/csr.h"
#include "vorix/core/emitt.h"
#include "vorix/core/fnames.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/names.h"
#include "vorix/core/units.h"
#include "vorix/core/zdump.h"
#include "vorix/deck/alloc.h"
#include "vorix/deck/particle_file.h"
#include "vorix/diag/emittance.h"
#include "vorix/fields/solenoid.h"
#include "vorix/parallel/parallel.h"
#include "vorix/parallel/screen.h"
#include "vorix/walls/aperture.h"
#include "vorix/core/stop.h"
#include "vorix/core/numutil.h"
#include "vorix/core/random.h"
#include "vorix/core/constants.h"
#include "vorix/core/store.h"
#include "vorix/study/errors.h"

namespace vorix {
namespace {

// Both cathode tests of check_initial_bunch end here. The function never returns, so the code
// after a failed test may take it that the cathode is not ahead of the bunch tail.
[[noreturn]] void cathode_in_front() {
  say("(/,10X,'Error: Cathode is located in front of the bunch',/,10X,'Program stops')");
  exit_prog();
}


// Quadrant of (x, y) about the bunch centre (xm, ym).
int quadrant(double x, double y, double xm, double ym) {
  // A particle exactly on a dividing line counts to the larger side: at (xm, ym) the result is 2.
  // Right of the centre gives 1 below and 2 above, left of it 3 below and 4 above.
  if (x >= xm) return y < ym ? 1 : 2;
  return y < ym ? 3 : 4;
}

}  // namespace

// Works in two stages: scale factors and offsets are derived from the moments of the bunch as
// read, then one pass over the store applies them to each particle. A factor of 1 leaves its
// quantity unscaled.
void prepare_initial_bunch() {
  auto& rd = phase_space_read;
  Vector& v = vector;
  Input& in = input;
  Contrl& c = contrl;
  Bunch& b = bunch;
  const Emitt& e = emitt;

  // Moments of the bunch as read, and its mean emission time.
  emittance_monitor(false, c.l_emission ? 1 : 2);
  // The sums are weighted by charge, so the mean is sut/sumq and the variance is the mean square
  // minus the squared mean. Without any charge the division is skipped and the rms is set to 0.
  if (rd.sumq > 0) {
    b.t_bunch_start = rd.sut / rd.sumq;
    b.t_emit_rms = srt(rd.sut2 / rd.sumq - b.t_bunch_start * b.t_bunch_start, "emit_read 1");
  } else {
    b.t_emit_rms = 0;
  }
  // Must stay ahead of the factors below, since drawn size errors replace the sizes those factors
  // are computed from.
  if (c.lerror) set_bunch_errors();

  // Correlation targets, factors and offsets.
  double cx = 0, cy = 0;
  if (in.cor_px != 0) cx = e.bg_mean * 0.001 * e.sigx(1) * in.cor_px;
  if (in.cor_py != 0) cy = e.bg_mean * 0.001 * e.sigy(1) * in.cor_py;
  // A round beam: "XYRMS" gives both sizes, unless the error study has
  // drawn size errors about it into "XRMS" and "YRMS".
  if (in.xyrms > 0 && !size_errors_drawn()) in.xrms = in.yrms = in.xyrms;
  // Each factor is the wanted size over the size found. XRMS = 2 with sx_mm = 0.5 gives fx = 4; a
  // size left at its default of -1, or a bunch without extent, gives 1.
  const double fx = in.xrms > 0 && e.sx_mm > 0 ? in.xrms / e.sx_mm : 1;
  const double fy = in.yrms > 0 && e.sy_mm > 0 ? in.yrms / e.sy_mm : 1;
  const double fz = in.zrms > 0 && e.sz_mm > 0 ? in.zrms / e.sz_mm : 1;
  const double ft = in.trms > 0 && b.t_emit_rms > 0 ? in.trms / b.t_emit_rms : 1;
  // The absolute value keeps the sign of each particle's charge as read, whatever sign QBUNCH has.
  const double fq = in.qbunch != 0 && e.qsum(1) != 0 ? std::abs(in.qbunch / e.qsum(1)) : 1;
  // The second term makes the scaling act about the mean instead of about zero. With fx = 2 and a
  // mean of 3 mm, xs is -3 mm without XOFF, so a particle at 4 mm goes to 2*4 - 3 = 5 mm, twice as
  // far from the mean.
  const double xs = in.xoff * 0.001 + (1 - fx) * e.xmean(1);
  const double ys = in.yoff * 0.001 + (1 - fy) * e.ymean(1);
  const double zs = in.zoff + (1 - fz) * e.zmean(1);
  b.z_tail = fz * b.z_tail + zs;
  b.z_head = fz * b.z_head + zs;
  // Has to precede ts, which needs the scaled last time. With mean 2, last 5 and ft = 2, the last
  // time becomes 8 and ts = -2 - 6 = -8, so the particle at 5 lands on 10 - 8 = 2, the mean.
  b.t_emit_last = ft * b.t_emit_last + (1 - ft) * b.t_bunch_start;
  // Times become t_bunch_start + ft (t - latest): the latest particle starts
  // at the mean time.
  const double ts = (1 - ft) * b.t_bunch_start - (b.t_emit_last - b.t_bunch_start);

  // Cathode position and lower tracking limit.
  if (c.l_zcath_auto) {
    // Without emission an automatic cathode means no cathode at all; with emission it is put at
    // the tail as already scaled and shifted above.
    if (!c.l_emission)
      c.lmirror = c.cathodes = false;
    else
      zdump.z_cathode = b.z_tail;
  }
  if (c.l_zmin_auto) {
    in.z_min = std::min(in.z_min, b.z_tail);
    if (c.lmirror) in.z_min = zdump.z_cathode;
  }
  c.l_cathode_flag = c.lmirror;

  // The store is summed anew from the transformed particles.
  summing_combine();
  // The two limits are saved across the reset, because the pass over the particles would not bring
  // them back.
  const double z_low = summing.z_low, z_high = summing.z_high;
  summing = Summing{};
  summing.z_low = z_low;
  summing.z_high = z_high;
  rd.sut = rd.sut2 = rd.sumq = 0;
  grid.l_bunch_changed = true;
  if (in.tau != 0 && !c.l_random_used) ini_random();

  for (int k = 0; k < in.n_part; ++k) {
    get_data(k, v.yvec, v.iyvec, true);
    auto& y = v.yvec;
    // Adding a slope times x changes the x-px covariance by slope times sigma squared, hence the
    // division. The step uses x as read and must come before the scaling of y(1), as the moments
    // in it are also those of the bunch as read.
    if (in.cor_px != 0) y(4) += (cx - e.cor_xpx) * y(1) / (e.sigx(1) * e.sigx(1));
    if (in.cor_py != 0) y(5) += (cy - e.cor_ypy) * y(2) / (e.sigy(1) * e.sigy(1));
    y(1) = fx * y(1) + xs;
    y(2) = fy * y(2) + ys;
    y(3) = fz * y(3) + zs;
    y(4) += in.xp * y(6);
    y(5) += in.yp * y(6);
    if (c.l_emission) {
      double t = ft * y(7) + ts;
      if (in.tau != 0) {
        // Emission earlier by an exponentially distributed delay of mean |TAU|.
        do r_unif(&rd.runif, 1);
        while (rd.runif == 0);
        // The logarithm of a number between 0 and 1 is negative, so t moves earlier: TAU = 2 and a
        // draw of 0.5 give about -1.39. A draw of 0 would give minus infinity and is therefore
        // repeated.
        t += std::abs(in.tau) * std::log(rd.runif);
        b.t_emit_first = std::min(b.t_emit_first, t);
        const double q = std::abs(y(8));
        rd.sumq += q;
        rd.sut += q * t;
        rd.sut2 += q * t * t;
      }
      y(7) = t;
      rd.em_time(k + 1) = t;
    }
    // Comes after the time sums, which does no harm: fq is common to all particles and would
    // cancel in their mean and rms.
    y(8) *= fq;
    put_data(k, v.yvec, v.iyvec, 1.0);
  }

  // Times of the bunch.
  if (in.tau == 0) {
    // Without TAU the times are only scaled about their mean, so the summary values follow
    // directly and need no new sums.
    b.t_emit_first = ft * b.t_emit_first + (1 - ft) * b.t_bunch_start;
    b.t_emit_rms *= ft;
  } else if (rd.sumq > 0) {
    b.t_bunch_start = rd.sut / rd.sumq;
    b.t_emit_rms = srt(rd.sut2 / rd.sumq - b.t_bunch_start * b.t_bunch_start, "emit_read 2");
  } else {
    b.t_emit_rms = 0;
  }
  const double d = b.t_emit_last - b.t_bunch_start;

  // Emission order: row 1 of column j names the (j+1)-th earliest particle.
  if (c.l_emission) {
    indexx(in.n_part, rd.em_time, coreemit.i_arrx);
    // The sorted list counts particles from 1 and the store from 0. Times 5, 1, 3 give the list 2,
    // 3, 1 and the stored row 1, 2, 0.
    for (int j = 0; j < in.n_part; ++j) v.ivec(1, j) = coreemit.i_arrx(j + 1) - 1;
  }
  if (rd.save_local_emit) {
    if (zdump.z_dump(1) <= b.z_head) zdump.z_dump(1) = b.z_head + 1e-15;
    for (int j = 0; j < in.n_part; ++j) v.ivec(6, j) = 0;
  }
  if (c.l_emission) {
    // The particles received their shift through ts inside the loop; here the summary times are
    // moved to match.
    b.t_emit_first -= d;
    b.t_bunch_start -= d;
    b.t_emit_last -= d;
  }
  // Runs over the full second dimension of pvec, not just the first n_part columns. A common
  // offset leaves the emission order found above valid.
  for (long j = v.pvec.lbound(2); j <= v.pvec.ubound(2); ++j) v.pvec(7, j) += in.toff;
  b.t_bunch_start += in.toff;
  b.t_emit_last += in.toff;
  b.t_emit_first += in.toff;

  c.c_emits = rd.save_c_emits;
  c.l_core_emit = rd.save_l_core_emit;
  c.lsub_cor = rd.save_lsub_cor;
}

// Needs the tail, times and emission order left by prepare_initial_bunch, and frees the
// emission-time list at its end.
void check_initial_bunch() {
  auto& rd = phase_space_read;
  Vector& v = vector;
  Input& in = input;
  Contrl& c = contrl;
  Emitt& e = emitt;
  Zdump& zd = zdump;

  // Cathode.
  if (c.lmirror) alloc(11);
  if (c.l_cathode_flag) say("(/,5X,'Cathode located at:               z =   ',1P,G12.4,' m')", zd.z_cathode);
  if (c.lmirror && zd.z_cathode > bunch.z_tail) cathode_in_front();
  if (c.l_emission) {
    if (zd.z_cathode > bunch.z_tail) cathode_in_front();
    // The comparison is exact, so even a tiny gap behind the bunch gives the warning; a cathode
    // ahead of the tail has already stopped the program.
    if (bunch.z_tail != zd.z_cathode) {
      say("(/,5X,'WARNING: Cathode position doesn''t coincide with minimal particle position',/)");
      in.n_warn += 1;
    }
  }

  // Initial moments.
  emittance_monitor(false, c.l_emission ? 1 : 2);
  output_emit(c.l_emission);
  if (c.l_emission) e.zmean(0) = e.zmean(1);
  // The switch is raised for this one beam_monitor call and dropped again straight after it.
  if (c.lspch || csr.lcsr) c.l_spch_on = true;
  beam_monitor();
  c.l_spch_on = false;
  c.local_emit = rd.save_local_emit;
  zd.z_prev_check = e.zmean(1);

  // Particles that start inside an aperture wall.
  if (c.lapert) {
    int inside = 0;
    for (int k = 0; k < in.n_part; ++k) {
      get_data(k, v.yvec, v.iyvec, true);
      if (v.iyvec(3) < -7) continue;
      int iret = 0;
      aperture(v.yvec(1), v.yvec(2), v.yvec(3), iret);
      if (iret == 2) ++inside;
    }
    if (inside > 0) {
      say("(/,5X,'WARNING: ',I7,' Particle(s) start(s) inside aperture')", inside);
      in.n_warn += 1;
    }
  }
  // Restored only after the aperture scan, which therefore still runs with the switches as the
  // reading left them.
  for (int i = 1; i <= 500; ++i) c_aperture.se_switch(i) = rd.swap_sec[i - 1];

  // Crossover quadrants about the bunch centre.
  c.l_cross = rd.save_l_cross;
  if (c.l_cross) {
    // The cosine of 45 degrees rounded to single precision; the second quadrant is taken in axes
    // turned by that angle.
    constexpr double c45 = 0.7071067690849304;
    for (int k = 0; k < in.n_part; ++k) {
      const double x = v.pvec(1, k), y = v.pvec(2, k);
      crossover.quadrant(k) = quadrant(x, y, e.xmean(0), e.ymean(0));
      crossover.quadrant2(k) = quadrant((x + y) * c45, (y - x) * c45, e.xmean(0), e.ymean(0));
    }
  }

  // Solenoid field at the cathode.
  double bz = 0;
  if (c.lbfield) {
    double bx = 0, by = 0;
    int j = 0;
    getb(e.xmean(0), e.ymean(0), e.zmean(0), bx, by, bz, j);
  }
  if (!c.lmagnetized && bz != 0 && c.l_emission) {
    // With a sigma of 0.001 the factor 1e6*sigma*sigma below is 1, and the printed estimate equals
    // k4.
    const double k4 = std::abs(konstanten.table(v.ivec(2, 0), 4) * bz);
    in.n_warn += 1;
    say("(/,5X,'WARNING: Bz is not zero at the cathode,',/,5X,'estimated emittance contribution: ',/,"
        "5X,'eps x = ',1P,G12.4,' pi mrad mm',/,5X,'eps y = ',1P,G12.4,' pi mrad mm',/)",
        1e6 * e.sigx(1) * e.sigx(1) * k4, 1e6 * e.sigy(1) * e.sigy(1) * k4);
  }

  // Field-dependent charge of the emitted particles.
  if (in.q_schottky != 0 || in.srt_q_schottky != 0) {
    c.l_schottky = true;
    const double sign = konstanten.table(v.ivec_in(2), 4) < 0 ? -1.0 : 1.0;
    // The charge is shared equally among the particles and takes the sign of the species constant:
    // a Q_SCHOTTKY of 2 and 1000 particles give a magnitude of 2e-9 each.
    in.q_schottky_part = sign * std::abs(1e-6 * in.q_schottky) / in.n_part;
    in.srt_q_schottky_part = sign * std::abs(0.001 * in.srt_q_schottky) / in.n_part;
  } else {
    c.l_schottky = false;
  }

  // Log line of the initial distribution.
  if (c.phases || c.t_phases) {
    const std::string name = trimmed(fnames.distribution.substr(0, 80));
    // The name column is widened in steps: 25 characters still fit into 30 columns, 40 take 50,
    // and anything above 55 takes 80.
    const int w = name.size() <= 25 ? 30 : name.size() <= 55 ? 50 : 80;
    const std::string txt = "(A" + std::to_string(w) + ",2D12.4,L3)";
    const double field = c.lmagnetized ? 0.0 : bz / c_light;
    // Only the master has a log file; on the other processes the null pointer turns log_line into
    // a no-op.
    std::FILE* log = is_master() ? unit_file(19) : nullptr;
    const auto log_line = [&](double where, bool by_time) {
      if (!log) return;
      const std::string text = fortio::format(txt, fnames.distribution.substr(0, 80), where, field, by_time) + "\n";
      if (std::fputs(text.c_str(), log) < 0 || std::fflush(log) != 0) {
        say("(/,10X,'Error writing Log file in X_read',/,10X,'Program stops',/)");
        exit_prog();
      }
    };
    if (c.phases) {
      in.z_last_snap = e.zmean(1) - 1.0;
      log_line(e.zmean(1), false);
    }
    if (c.t_phases) log_line(bunch.t_bunch_start, true);
  }

  if (!rd.l_probe) c.tracks = false;
  rd.em_time.deallocate();
  // The index list is released only if the reader allocated it, and the flag is then cleared so
  // that it is not released twice.
  if (rd.own_i_arrx) coreemit.i_arrx.deallocate();
  rd.own_i_arrx = false;
}

}  // namespace vorix
