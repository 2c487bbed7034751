// Reuse of the cylindrical space-charge field by scaling: between two field
// computations the stored grid is stretched with the bunch and the field is
// multiplied by power laws of the bunch's size, energy and charge ratios;
// the decision at every step whether to compute anew, and the step it leaves.
#include "vorix/spch/set_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "fortio/format.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/scalefac.h"
#include "vorix/core/spch.h"
#include "vorix/core/store.h"
#include "vorix/core/filenames.h"
#include "vorix/core/units.h"
#include "vorix/parallel/parallel.h"
#include "vorix/spch/setup_field.h"
#include "vorix/spch3d/set_scale3d.h"
#include "vorix/spch3d/multigrid_field.h"

namespace vorix {

namespace {

// Single-precision constants of the exponent fit, used in double arithmetic.
double sp(float v) { return static_cast<double>(v); }

// Computes the field and takes its sizes as those of the stored grid.
void compute() {
  // The sizes are copied after the call because scaling_reference, at the end of setup_field, is
  // what renews sigr0 and sigz0.
  setup_field();
  ScaleState& st = scale_state;
  st.sigr = scalefac.sigr0;
  st.sigz = scalefac.sigz0;
  st.s_count = 0;
}

}  // namespace

// True also covers the case that no row was due, with the table off or on a process other than the
// master, so callers can go on with the field.
bool tcheck_row(const char* fmt, const double f[5], int count, int indent) {
  if (!contrl.tchecks || not_master()) return true;
  const std::string row = fortio::format(fmt, emitt.zmean(0), vector.t_run, f[0], f[1], f[2], f[3], f[4], count);
  if (write_table_row(unit_tcheck, row)) return true;
  std::string file = filenames.tcheck_file;
  file.erase(file.find_last_not_of(' ') + 1);
  fortio::write(stdout, indent == 1 ? "(/1X,A/1X,A/1X,'Program stops'/)" : "(/10X,A/10X,A/10X,'Program stops'/)",
                "Error writing tcheck data", file);
  contrl.l_quit = true;
  return false;
}

// The negated comparison catches NaN along with zero and negative steps; isfinite catches
// infinity.
void keep_step_sane() {
  Input& in = input;
  if (!(in.h_step > 0) || !std::isfinite(in.h_step)) in.h_step = in.h_min;
}

// The nr_ exponents shape the factor of Er and the nz_ ones that of Ez. From a = 50 on the
// exponentials have died out, so the limits are set directly.
void fit_exponents(double a) {
  Scalefac& s = scalefac;
  s.a_ratio = a;
  if (a >= 50) {
    s.nr_gam = 0;
    s.nz_gamz = sp(1.9f);
    s.nz_r = 0;
    s.nr_r = 1;
    s.nr_z = sp(0.98f);
    return;
  }
  s.nr_gam = 2.54 * std::exp(-std::pow((a + 3.4) / 3.55, 2));
  s.nz_gamz = sp(1.9f) * (1 - std::exp(-sp(0.55f) * a));
  s.nz_r = sp(4.15f) * std::exp(-std::pow((a + sp(2.6f)) / sp(3.1f), 2));
  s.nr_r = 1 + sp(1.48f) * std::exp(-std::pow((a + sp(1.2f)) / sp(2.12f), 2));
  // Below a = 1 the fit runs in 1/a and is cut to 0 from 1/a = 10 on; a = 0 ends there too.
  if (a > 1)
    s.nr_z = sp(0.98f) * (1 - std::exp(-sp(0.67f) * a));
  else
    s.nr_z = 1 / a < 10 ? std::exp(-std::pow((1 / a + sp(0.163f)) / sp(1.16f), 2)) : 0.0;
}

void scaling_reference() {
  Scalefac& s = scalefac;
  const Emitt& e = emitt;
  // A gam0 other than 0 tells set_scale that a reference exists.
  s.gam0 = e.gam_mean;
  s.q0 = e.qsum(0);
  s.sigz0 = e.sigz(0);
  s.sigr0 = e.sigr;
  if (contrl.l_emission)
    s.a_ratio = 1;
  else
    fit_exponents(e.sigr != 0 ? s.gam0 * e.sigz(0) / e.sigr : 50.0);
  spch.er_scale = 1;
  spch.ez_scale = 1;
  spch.scale_time = vector.t_run;
}

void ini_set_scale() {
  if (contrl.lspch3d || contrl.lspch3dmg) {
    if (par_mode())
      par_ini_set_scale3d();
    else
      ini_set_scale3d();
    return;
  }
  input.h_step = input.h_min;
  // Makes the first set_scale that gets as far as the reuse rules compute a field.
  scalefac.gam0 = 0;
  scalefac.field_ratio = 1;
  contrl.l_new_field = false;
  if (contrl.lmirror) {
    spch.mer_gen.fill(0.0);
    spch.mez_gen.fill(0.0);
  }
}

void set_scale() {
  Contrl& c = contrl;
  Input& in = input;
  Scalefac& s = scalefac;
  ScaleState& st = scale_state;
  const Emitt& e = emitt;
  static const double zeros[5] = {0, 0, 0, 0, 0}, ones[5] = {1, 1, 1, 1, 1};
  const char* row_format = "(1P,7E14.6,I10)";
  if (c.lspch3d) {
    set_scale3d();
    return;
  }
  if (c.lspch3dmg) {
    set_scale3d_mg();
    return;
  }
  // During the transition the field is computed at every step, without reuse, and h_step is left
  // alone.
  if (c.l_transition) {
    if (tcheck_row(row_format, zeros, 0)) setup_field();
    return;
  }
  if (c.l_few_part) {
    tcheck_row(row_format, zeros, 0);
    return;
  }
  if (s.gam0 == 0) {
    if (!tcheck_row(row_format, zeros, 0)) return;
    compute();
    st.max_count0 = grid.max_count;
    return;
  }
  if (c.l_emission) {
    if (!tcheck_row(row_format, ones, 0)) return;
    compute();
    // With the limit at 0 the first step after emission computes anew; each later computation
    // there raises the limit by one up to max_count, so reuse sets in gradually: none, then one
    // step, then two.
    st.max_count0 = 0;
    in.h_step = in.h_min;
    return;
  }
  // The scale factors of the present bunch against the reference.
  double nzz = s.nz_gamz;
  // For a flat bunch the aspect ratio itself replaces the fitted exponent, and the field is
  // renewed once the present ratio strays from the reference by more than max_scale.
  if (s.a_ratio < sp(0.3f)) {
    nzz = s.a_ratio;
    s.nz_gamz = s.a_ratio;
    if (std::abs(1 - e.sigz(0) * e.gam_mean / (s.a_ratio * e.sigr)) > grid.max_scale) c.l_new_field = true;
  }
  double fq = 1;
  if (s.q0 == 0)
    c.l_new_field = true;
  else
    fq = std::abs(e.qsum(0) / s.q0);
  // A bunch without size cannot be compared with the reference: a new field.
  if (!(e.sigr > 0) || !(e.sigz(0) > 0)) c.l_new_field = true;
  // Sizes enter as reference over present, so a growing bunch weakens the field; a missing size
  // counts as 1 to keep the factors finite.
  const double rr = e.sigr > 0 ? s.sigr0 / e.sigr : 1, rz = e.sigz(0) > 0 ? s.sigz0 / e.sigz(0) : 1;
  const double rg = e.gam_mean / s.gam0;
  const double f[5] = {std::pow(rr, s.nr_r), std::pow(rz, s.nr_z), std::pow(rg, s.nr_gam), std::pow(rr, s.nz_r),
                       std::pow(rz / rg, nzz)};
  spch.er_scale = f[0] * f[1] * f[2] * fq;
  spch.ez_scale = f[3] * f[4] * fq;
  if (c.l_new_field) {
    if (!tcheck_row(row_format, f, st.s_count)) return;
    compute();
    c.l_new_field = false;
    in.h_step = std::min(in.h_min, in.h_limit);
    keep_step_sane();
    return;
  }
  // Time until a factor would leave 1 +- MAX_SCALE at its present drift.
  const double dt = vector.t_run - spch.scale_time;
  // Linear extrapolation from the reference time: with max_scale 0.05, a factor of 0.98 and dt =
  // 2, the limit is reached at 5, so 3 remain. Past the limit the result is negative. A factor of
  // exactly 1 keeps the earlier estimate.
  if (spch.er_scale != 1) st.h_er = (grid.max_scale / std::abs(1 - spch.er_scale) - 1) * dt;
  if (spch.ez_scale != 1) st.h_ez = (grid.max_scale / std::abs(1 - spch.ez_scale) - 1) * dt;
  const double h = std::min({st.h_er, st.h_ez, in.h_limit});
  // Also true for a negative h, when a factor has already left its band.
  if (h < in.h_min || st.s_count == st.max_count0) {
    in.h_step = h;
    if (!tcheck_row(row_format, f, st.s_count)) {
      keep_step_sane();  // the step goes on with the old field
      return;
    }
    compute();
    if (st.max_count0 < grid.max_count) st.max_count0 += 1;
    // h + dt is the whole time the old field would have lasted, taken as the estimate for the new
    // one, whose drift starts again from zero.
    in.h_step = std::min({in.h_max, in.h_limit, h + dt});
    keep_step_sane();
    return;
  }
  // Reuse: stretch the stored grid with the bunch.
  st.s_count += 1;
  // Relative to the last stretch, not to the reference, because the grid already carries the
  // earlier stretches.
  const double ar = e.sigr / st.sigr, az = e.sigz(0) / st.sigz;
  stretch_grid(ar, az);
  st.sigr = e.sigr;
  st.sigz = e.sigz(0);
  in.h_step = std::min(in.h_max, h);
  keep_step_sane();
}

// Coefficients 2 to 4 belong to the powers 1 to 3 of the z offset and are divided by the same
// power of az, so the spline keeps its value at the stretched point: with az = 2, slope 6 at
// offset 1 becomes slope 3 at offset 2. Coefficient 1 stays, as er_scale and ez_scale carry the
// change in strength.
void stretch_grid(double ar, double az) {
  Spch& s = spch;
  Grid& g = grid;
  g.z_front *= az;
  g.z_back *= az;
  const double az2 = az * az, az3 = az2 * az;
  const double ar2 = ar * ar, ar3 = ar2 * ar;
  for (int j = -2; j <= g.nlong + 2; ++j) {
    s.z_binc(1, j) *= az;
    s.z_binc(2, j) *= az;
    for (int i = 1; i <= g.nrad + 2; ++i) {
      for (auto* c : {&s.c_er, &s.c_ez}) {
        (*c)(2, i, j) /= az;
        (*c)(3, i, j) /= az2;
        (*c)(4, i, j) /= az3;
      }
      if (contrl.linert)
        for (auto* c : {&s.c_bfi, &s.c_br, &s.c_bz}) {
          (*c)(2, i, j) /= az;
          (*c)(3, i, j) /= az2;
          (*c)(4, i, j) /= az3;
        }
    }
  }
  // The powers follow rings(): rows 1 to 3 are lengths, row 5 is a square, rows 4 and 6 are cubes.
  for (int j = 1; j <= g.nrad + 2; ++j) {
    for (int row = 1; row <= 3; ++row) s.r_binc(row, j) *= ar;
    s.r_binc(4, j) *= ar3;
    s.r_binc(6, j) *= ar3;
    s.r_binc(5, j) *= ar2;
  }
  s.r_binc(1, 0) *= ar;
}

}  // namespace vorix
