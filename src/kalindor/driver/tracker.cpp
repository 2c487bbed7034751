/*
 * Turns two sets of input keywords into the limits of a tracking run and then chooses the end of
 * one time step after another. track_step and tracker store checked values in shared state
 * (stpcom, trkcom, trknam), trkset settles the end time against the bunch's present c*t and prints
 * the settings, and stpnxt picks each step's end from a time grid or by the adaptive rule. The
 * adaptive rule remembers its last step and its duty target in stpada_state, so a run has to begin
 * with first set to true. Nothing here moves particles: the step functions only read the bunch's
 * time and hand back a new one.
 */
#include "kalindor/driver/tracker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "fortio/files.h"
#include "fortio/format.h"
#include "fortio/list_input.h"
#include "kalindor/comm/comm.h"
#include "kalindor/core/explog.h"
#include "kalindor/core/fileio.h"
#include "kalindor/motion/geometry.h"
#include "kalindor/core/latcom.h"
#include "kalindor/core/ptccom.h"
#include "kalindor/driver/step_share.h"
#include "kalindor/driver/trkstp.h"
#include "kalindor/forces/forces.h"

namespace kalindor {

namespace {

// The comparison is exact, which works because the marker value is assigned and never computed.
bool defined(double v) { return v != undefined_real; }

// A text followed by a value in free format.
template <class T>
void report(const std::string& text, T value) {
  fimsg(text + fortio::list(value));
}

// Reads the time grid from the named file into ctgrid; false (after a
// message naming the file and, where one is at fault, the line) on failure.
bool read_time_grid(const std::string& name) {
  // If the file cannot be opened, the grid of an earlier read stays as it was. Once it is open,
  // every way out of the loop goes on to the close below, and a failed close also makes the read
  // fail.
  int unit = 0, err = 0;
  fiopin(name, unit, err);
  if (err != 0) return false;
  fimsg("read time_grid_file");
  auto& s = stpcom;
  int n = 0;
  bool ok = true;
  std::string line;
  for (;;) {
    firdln(unit, line, err);
    if (err < 0) break;
    if (err == err_too_long) {
      fimsg("error in time_grid_file: " + fortio::too_long_text() + ", " + fiwhere(unit));
      ok = false;
      break;
    }
    if (err > 0) {
      fimsg("error in time_grid_file: read error in line " + std::to_string(firecs(unit) + 1) + " of " +
            finame(unit));
      ok = false;
      break;
    }
    // One number in free format from each record, the rest ignored; a blank
    // record holds no value and is passed over.
    double v = 0;
    bool got = false;
    try {
      fortio::ListReader r(line);
      got = r.read(v);
    } catch (const fortio::ReadError&) {
      fimsg("error in time_grid_file: no number in line " + std::to_string(firecs(unit)) + " of " +
            finame(unit));
      ok = false;
      break;
    }
    if (!got) continue;
    if (!finite_input(v)) {
      // The number is the record's first item.
      const auto b = std::find_if(line.begin(), line.end(), [](char c) { return c != ' ' && c != '\t' && c != ','; });
      const auto e = std::find_if(b, line.end(), [](char c) { return c == ' ' || c == '\t' || c == ',' || c == '/'; });
      const std::string word(b, e);
      fimsg("error in time_grid_file: " + not_finite(unit, word));
      ok = false;
      break;
    }
    // The last usable index is matist - 1: with matist 10, nine points are stored and a tenth is
    // refused.
    if (n + 1 >= matist) {
      fimsg("too many points in time_grid_file: increase matist");
      ok = false;
      break;
    }
    // Only a decrease is refused, so 1, 1, 2 passes and 1, 0.9 does not. stpgrd depends on this
    // order, since it stops at the first point far enough ahead.
    if (n >= 1 && v < s.ctgrid(n)) {
      fimsg("values in time_grid_file not increasing");
      ok = false;
      break;
    }
    s.ctgrid(++n) = v;
  }
  if (ok && n == 0) {
    fimsg("error in time_grid_file: no value in " + finame(unit));
    ok = false;
  }
  s.ngrid = n;
  int cerr = 0;
  ficlin(unit, cerr);
  return ok && cerr == 0;
}

// The rows of the report on the force model.
void report_forces() {
  const auto& f = frccom;
  bool master = false;
  int iproc = 0, nproc = 1;
  cmpinf(master, iproc, nproc);
  // Indexed directly by frctyp, so the order must follow the values of the frc_ constants.
  static const char* const names[6] = {"none", "projected", "csr_p_to_p", "csr_p_to_m", "csr_g_to_p",
                                       "csr_g_to_m"};
  if (f.frctyp == frc_none) {
    fimsg("without self force");
  } else if (f.frctyp == frc_projected) {
    fimsg(f.lwake ? "with 'projected' force + wake" : "with 'projected' force");
    if (f.shield != 0) {
      report("  shield             =", f.shield);
      report("  shield_max         =", f.shield_max);
    }
    if (f.lwake) {
      report("  wake_sigma         =", f.sigwak);
      report("  wake_step          =", f.stpwak);
      report("  wake_index_low     =", f.n1wak);
      report("  wake_index_high    =", f.n2wak);
    }
    const double par[5] = {f.par1, f.par2, f.par3, f.par4, f.par5};
    // The index counts from 0 while the printed names count from 1, so i == 3 is par4 and i == 4
    // is par5. Parameters equal to zero are left out of the report.
    for (int i = 0; i < 5; ++i) {
      if (par[i] == 0) continue;
      report("  par" + std::to_string(i + 1) + "               =", par[i]);
      if (i == 3) fimsg("    csr_field :=csr_field *(1-par4)");
      if (i == 4) fimsg("    wake_field:=wake_field*(1-par5)");
    }
  } else if (f.frctyp >= frc_csr_p_to_p && f.frctyp <= frc_csr_g_to_m) {
    std::string name = names[f.frctyp];
    name.resize(10, ' ');
    if (nproc <= 1)
      fimsg("with '" + name + "' force");
    else
      fimsg("with '" + name + "' force on " + std::to_string(nproc) + " cpus");
    if (f.frctyp == frc_csr_p_to_m || f.frctyp == frc_csr_g_to_m) {
      report("sbox                 =", f.sbox);
      report("rbox                 =", f.rbox);
    }
    if (f.shield != 0) {
      report("shield               =", f.shield);
      report("shield_max           =", f.shield_max);
    }
  }
}

// Duty look-ahead: the next duty boundary of the bunch, with the earliest and
// latest c*t at which the particles not yet past it reach it.
struct Duty {
  // While found is false the other members carry no meaning, and callers test it first.
  bool found = false;
  bool none_past = false;  // no particle has passed the boundary yet
  double t1 = 0, t2 = 0;
};
Duty look_ahead() {
  Duty d;
  int next = 0, found = 0, highest = 0, err = 0;
  // Where the slaves hold their blocks of the bunch, they look at them.
  if (!step_share_duty(next, found, d.t1, d.t2, highest, err)) {
    // dutfnd looks at the whole bunch, so blocks still on the slaves have to be fetched before it
    // runs.
    step_share_gather();
    dutfnd(next, found, d.t1, d.t2, highest, err);
  }
  // With duty steps switched off the boundary counts as not found, which leaves the callers
  // without a duty target.
  d.found = found == 1 && stpcom.lduty;
  d.none_past = highest == next;
  return d;
}

// Target of the duty look-ahead (step 2 of the adaptive rule).
void aim_at_duty(double t) {
  // Phase 1 aims just before the first particle reaches the boundary, phase 2 just after the last
  // one has. With t1 = 2 and t2 = 3, a bunch at t = 0 gets the target 1.99 less 1e-10; at t =
  // 1.995 that is already behind, so the target becomes 3.1 in phase 2. The 1e-10 keeps the target
  // off the boundary when t1 equals t2. A target of 1e300 means none, because the end time is then
  // always the smaller one.
  auto& a = stpada_state;
  const Duty d = look_ahead();
  if (!d.found) {
    a.duty_target = 1e300;
  } else if (d.none_past) {
    a.phase = 1;
    a.duty_target = d.t1 - 0.01 * (d.t2 - d.t1) - 1e-10;
    if (t >= a.duty_target) {
      a.phase = 2;
      a.duty_target = d.t2 + 0.1 * (d.t2 - d.t1) + 1e-10;
    }
  } else {
    a.phase = 2;
    a.duty_target = d.t2 + 0.1 * (d.t2 - t);
  }
}

// The bending radius of the path in the field region of particle 1.
double path_radius() {
  // Zero stands for no usable radius, and stpada then applies no arc limit.
  if (ptccom.npart < 1) return 0;
  const int r = ptccom.iph(1, 1);
  if (r < 2 || r > latcom.nfb) return 0;
  return latcom.fbd(8, r);
}

void print_step(double t, double ct) {
  fortio::write(stdout, "(1x,a7,f8.5,1x,a8,f10.5)", "ctstep=", ct - t, "---> ct=", ct);
  std::fflush(stdout);
}

}  // namespace

// stpada_state is not reset here; stpada sets it up again when it is called with first true.
void trkini(int& err) {
  stpcom = Stpcom{};
  trkcom = Trkcom{};
  trknam = Trknam{};
  frcinv();
  err = 0;
}

void track_step(int& err) {
  static const std::string names[12] = {"precondition",   "iterative",       "error_per_ct",
                                        "ct_step_max",    "ct_step_min",     "ct_step_first",
                                        "duty_steps",     "increase_factor", "arc_factor",
                                        "time_grid_file", "steps_tolerance", "error_weight_momentum"};
  static const int last[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  static const bool enabled[12] = {true, true, true, true, true, true, true, true, true, true, true, true};
  // These are indices into names, text and given, so the order must match names.
  enum { k_prec, k_iter, k_err, k_max, k_min, k_first, k_duty, k_inc, k_arc, k_grid, k_tol, k_weight };
  std::string text[12];
  int kinds[12] = {};
  bool given[12] = {};
  auto& s = stpcom;
  // The grid holds only for a command that names a file. Other keywords left out keep their
  // earlier values, apart from the step limits adjusted below.
  s.lgrid = false;
  err = 0;
  assign(getcmd, getags, 12, names, last, 12, text, enabled, given, kinds, err);

  // Applies the given keywords in this order; the first failed check ends
  // the layer (values applied before it stay).
  auto real = [&](int k, double& v) {
    cvreal(text[k], v, err);
    return err == 0;
  };
  // The conditions are written as what must hold, so a value that is not a number fails each
  // comparison and is refused.
  auto check = [&](int k, bool ok) {
    if (!ok) {
      err = 1;
      badkey(names[k]);
    }
    return ok;
  };
  auto apply = [&]() {
    double v = 0;
    if (given[k_prec]) s.lprec = cvyes(text[k_prec]);
    if (given[k_iter]) {
      int m = 0;
      cvint(text[k_iter], m, err);
      if (err != 0 || !check(k_iter, m > 0)) return;
      s.maxit = m;
    }
    if (given[k_err]) {
      if (!real(k_err, v) || !check(k_err, v > 0)) return;
      s.error_per_ct = v;
    }
    if (given[k_weight]) {
      if (!real(k_weight, v) || !check(k_weight, v >= 0)) return;
      s.error_weight_momentum = v;
    }
    // Maximum, minimum and first step are handled in this order so that each is checked against
    // settled neighbours, keeping min <= first <= max. Limits that were not given follow: with min
    // 0.02 and first 0.05 in force, a new maximum of 0.01 makes them 0.005 and 0.01.
    if (given[k_max]) {
      if (!real(k_max, v) || !check(k_max, v > 0)) return;
      s.ct_step_max = v;
      if (!given[k_min] && s.ct_step_max < s.ct_step_min) s.ct_step_min = 0.5 * s.ct_step_max;
      if (!given[k_first] && s.ct_step_max < s.ct_step_first) s.ct_step_first = s.ct_step_max;
    }
    if (given[k_min]) {
      if (!real(k_min, v) || !check(k_min, v > 0 && v < s.ct_step_max)) return;
      s.ct_step_min = v;
      if (!given[k_first] && s.ct_step_min > s.ct_step_first) s.ct_step_first = s.ct_step_min;
    }
    if (given[k_first]) {
      if (!real(k_first, v) || !check(k_first, s.ct_step_min <= v && v <= s.ct_step_max)) return;
      s.ct_step_first = v;
    }
    if (given[k_duty]) s.lduty = cvyes(text[k_duty]);
    if (given[k_inc]) {
      // A factor below 1 would shrink the planned steps in stpada, whose loop might then never
      // cover the distance to the target.
      if (!real(k_inc, v) || !check(k_inc, v >= 1)) return;
      s.increase_factor = v;
    }
    if (given[k_arc]) {
      if (!real(k_arc, v) || !check(k_arc, v > 0 && v <= 1)) return;
      s.arc_factor = v;
    }
    if (given[k_grid]) {
      s.lgrid = true;
      if (!read_time_grid(text[k_grid])) {
        err = 1;
        keyerr(names[k_grid], "cannot use the time grid file");
        return;
      }
    }
    if (given[k_tol]) {
      // A positive tolerance makes stpgrd choose a point strictly later than the bunch's time.
      if (!real(k_tol, v) || !check(k_tol, v > 0)) return;
      s.steps_tolerance = v;
    }
  };
  if (err == 0) apply();
  if (err != 0) {
    err = 1;
    fimsg("error in track_step");
  }
}

void tracker(int& err) {
  static const std::string names[4] = {"end_time_c0", "delta_time_c0", "end_time_marker", "end_time_shift_c0"};
  static const int last[4] = {1, 2, 3, 4};
  static const bool enabled[4] = {true, true, true, true};
  std::string text[4];
  int kinds[4] = {};
  bool given[4] = {};
  auto& t = trkcom;
  // Unlike track_step, each command starts from undefined values, so no end time carries over from
  // an earlier one.
  t.end_time_c0 = t.delta_time_c0 = t.end_time_shift_c0 = undefined_real;
  trknam.end_time_marker = std::string(undefined_text);
  err = 0;
  assign(getcmd, getags, 4, names, last, 4, text, enabled, given, kinds, err);
  if (err == 0 && given[0]) cvreal(text[0], t.end_time_c0, err);
  if (err == 0 && given[1]) cvreal(text[1], t.delta_time_c0, err);
  // Only the text is kept; trkset looks the marker up in the lattice.
  if (err == 0 && given[2]) trknam.end_time_marker = text[2];
  if (err == 0 && given[3]) cvreal(text[3], t.end_time_shift_c0, err);
  if (err != 0) {
    err = 1;
    fimsg("error in tracker");
  }
}

void trkset(int& err) {
  err = 0;
  auto& t = trkcom;
  const double ct = ptccom.ctptcl;
  if (ptccom.npart < 1) {
    // Nothing to track: the step, the forces and the monitors start from particle 1.
    fimsg("error: no particles to track");
    inperr("no particles to track at");
    err = 1;
    return;
  }
  // A later rule overrides an earlier one: delta_time_c0 replaces end_time_c0, and a marker
  // replaces both. At ct = 10 a delta of 5 gives 15, but a marker at 12 with a shift of 0.5 gives
  // 12.5. The shift counts only together with a marker.
  if (defined(t.delta_time_c0)) t.end_time_c0 = ct + t.delta_time_c0;
  if (!txteq(trknam.end_time_marker, undefined_text)) {
    int found = 0;
    // The first region bearing the name wins if several share it.
    for (int k = 1; k <= latcom.nfb && found == 0; ++k)
      if (txteq(latnam.marker[k], trknam.end_time_marker)) found = k;
    if (found != 0) {
      t.end_time_c0 = latcom.ctfb(found);
      if (defined(t.end_time_shift_c0)) t.end_time_c0 += t.end_time_shift_c0;
    } else {
      fimsg("error: unknown marker for track time");
      keyerr("end_time_marker", "unknown marker");
      // There is no return here, so the checks on the end time still run and may report as well;
      // the test of err after them stops before the settings are printed.
      err = 1;
    }
  }
  if (!defined(t.end_time_c0)) {
    fimsg("error: end time is undefined");
    inperr("no end_time_c0, delta_time_c0 or end_time_marker before");
    err = 1;
    return;
  }
  if (t.end_time_c0 <= ct) {
    fimsg("error: end time < particle time");
    // The message goes to the first of these keywords that was given, in this order.
    for (const char* k : {"delta_time_c0", "end_time_shift_c0", "end_time_marker", "end_time_c0"})
      if (keygiv(k)) {
        keyerr(k, "end time not after the bunch's time, from");
        break;
      }
    err = 1;
    return;
  }
  if (err != 0) return;

  const auto& s = stpcom;
  fimsg(" ", 1);
  report("start time           =", ct);
  report("tracking to end_time =", t.end_time_c0);
  report_forces();
  if (s.lprec) fimsg("with pre-conditioning");
  if (s.maxit > 1) {
    report("with iterative tracking, maxit=", s.maxit);
    report("relative step_error/step_time =", s.error_per_ct);
    report("weight of momentum error      =", s.error_weight_momentum);
  }
  report("ct_step_min                   =", s.ct_step_min);
  report("ct_step_max                   =", s.ct_step_max);
  report("ct_step_first                 =", s.ct_step_first);
  if (s.lduty) fimsg("with duty steps");
  report("increase_factor               =", s.increase_factor);
  report("arc_factor                    =", s.arc_factor);
  fimsg(" ", 1);
}

// On return ct is the end of the next step if cont is true; cont false ends the run. Both rules
// clear first.
void stpnxt(double& ct, bool& first, bool& cont) {
  if (stpcom.lgrid)
    stpgrd(ct, first, cont);
  else
    stpada(ct, first, cont);
}

void stpgrd(double& ct, bool& first, bool& cont) {
  auto& s = stpcom;
  const double t = ptccom.ctptcl;
  cont = false;
  if (s.ngrid >= 1) {
    // Finds the first point at least steps_tolerance ahead. With points 1, 2, 3, t = 2 and a
    // tolerance of 0.001, point 2 is passed over and 3 is taken.
    int j = 1;
    while (j <= s.ngrid && !(s.ctgrid(j) >= t + s.steps_tolerance)) ++j;
    // A point beyond the end time ends the run instead of being cut short: with points 1, 2, 3 and
    // an end of 2.5, the last step ends at 2. ct is left unchanged then.
    if (j <= s.ngrid && s.ctgrid(j) <= trkcom.end_time_c0) {
      const double g = s.ctgrid(j);
      ct = g;
      cont = true;
      fortio::write(stdout, "(1x,a7,f8.5,1x,a8,f10.5,3x,a12)", "ctstep=", g - t, "---> ct=", g,
                    "(steps_file)");
      std::fflush(stdout);
    }
  }
  first = false;
  s.dutflg = false;
}

void stpada(double& ct, bool& first, bool& cont) {
  auto& s = stpcom;
  auto& a = stpada_state;
  const double t = ptccom.ctptcl;

  // 1-2. The duty target: looked for at the start of a run and when asked.
  if (first) {
    a.look_again = false;
    // Divided by the factor because the step length below multiplies by it again, so the first
    // step starts out as ct_step_first.
    a.last_step = s.ct_step_first / s.increase_factor;
    aim_at_duty(t);
  } else if (a.look_again) {
    a.look_again = false;
    aim_at_duty(t);
  }

  // 3. A step that starts at the duty target chooses the following one.
  s.dutflg = t == a.duty_target;
  if (s.dutflg) {
    fimsg("--- duty --------------" + fortio::list(a.phase));
    const Duty d = look_ahead();
    if (!d.found) {
      a.duty_target = 1e300;
    } else if (a.phase == 1) {
      // The bunch stands just before the boundary, so the next target lies behind its last
      // particle: t = 1.99 and t2 = 3 give 3.101.
      a.phase = 2;
      a.duty_target = d.t2 + 0.1 * (d.t2 - t);
    } else if (d.none_past) {
      a.phase = 1;
      a.duty_target = d.t1 - 0.01 * (d.t2 - d.t1);
      if (t >= a.duty_target) a.duty_target = d.t1;
    } else {
      // Some particles are already past the next duty boundary: the bunch
      // crosses it now, and the step ends after its last particle has.
      a.phase = 2;
      a.duty_target = d.t2 + 0.1 * (d.t2 - t);
    }
  }

  // 4. Arc limit: below the CSR overtaking length (24 sigma R^2)^(1/3).
  auto& p = ptccom;
  // rmssiz needs the whole bunch unless its memo already holds the sizes for it, so the blocks are
  // fetched only in the other case.
  if (!rms_memo.holds(p.npart, p.xph, p.source)) step_share_gather();
  rmssiz(p.npart, p.xph, p.source, p.rmssz[0], p.rmssz[1], p.rmssz[2]);
  const double sigma = p.rmssz[0];
  const double radius = path_radius();
  // With radius 1 and sigma 1/24000 the overtaking length is about 0.1, and an arc_factor of 0.5
  // limits the step to 0.05. A straight path or a bunch of no length gives no limit.
  const double h_arc =
      radius != 0 && sigma != 0 ? s.arc_factor * explog::pow(24 * sigma * radius * radius, 0.3333333) : 1e300;

  // 5. Target.
  const double target = std::min(a.duty_target, trkcom.end_time_c0);
  // Nothing lies ahead, so ct stays at the bunch's time and the run ends.
  if (target <= t) {
    ct = t;
    cont = false;
  } else {
    // 6. Step length.
    const double h_max = std::min(s.ct_step_max, h_arc);
    // The upper limit is applied after the lower one and wins, so the arc limit can push a step
    // below ct_step_min. With a minimum of 0.01, a last step of 0.02, a factor of 1.5 and an arc
    // limit of 0.005, h goes from 0.03 to 0.005.
    double h = std::max(s.ct_step_min, a.last_step * s.increase_factor);
    h = std::min(h, h_max);
    // 7. Landing: the approach to the target is planned in growing steps and
    // the first of them is shortened so that the last one is not a sliver.
    if (t + h >= target) {
      ct = target;
    } else {
      // The sum runs over steps that never shrink, so the loop ends. With dist = 1, h = 0.3 and no
      // growth it reaches 1.2 after four steps; v is 1.075, so the first step becomes 0.3 * 1.075
      // / 1.2 = 0.26875. Had the sum stayed at or below v, h would be kept whole. Only this one
      // step is used, and the next call plans afresh.
      const double dist = target - t;
      double step = h, sum = h;
      while (sum < dist) {
        step = std::min(step * s.increase_factor, h_max);
        sum += step;
      }
      const double v = dist + 0.25 * step;
      ct = sum > v ? t + h * v / sum : t + h;
    }
    cont = true;
  }

  // 8.
  first = false;
  // The step as chosen, shortening included, is what the next one grows from; ct_step_min limits
  // how small a start a short landing can leave.
  a.last_step = ct - t;
  print_step(t, ct);
}

void trknop() {}

}  // namespace kalindor
