/*
 * Decides at each call whether the 3D field is computed anew or the last one is reused with scaled
 * strengths and grid spacings, and sets the next step size to match. The scale factors are powers
 * of the ratios between the reference sizes and energy and the present ones. The growth of their
 * distance from 1 predicts how long the field stays usable. Scale3dState carries the reuse count,
 * its limit and the last sizes from call to call, so it must outlive them.
 */
#include "vorix/spch3d/set_scale3d.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "fortio/format.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/scalefac.h"
#include "vorix/core/spch3d.h"
#include "vorix/core/store.h"
#include "vorix/core/units.h"
#include "vorix/parallel/parallel.h"
#include "vorix/parallel/screen.h"
#include "vorix/spch/set_scale.h"
#include "vorix/spch3d/fft_field.h"

namespace vorix {

namespace {

// One ".tcheck." row before a computation: position, time, five numbers and
// the reuse count; a failed write frames its message with `indent` blanks.
bool tcheck_row(int indent, double a, double b, double c, double d, double e, int count) {
  const double f[5] = {a, b, c, d, e};
  return vorix::tcheck_row("(1P,7E12.4,I10)", f, count, indent);
}

}  // namespace

void ini_set_scale3d() {
  // A gam0 of 0 marks that no reference exists and makes the next rule call take its
  // first-computation branch.
  input.h_step = input.h_min;
  scalefac.gam0 = 0;
  contrl.l_new_field = false;
}

void par_ini_set_scale3d() {
  ini_set_scale3d();
  say_list("FFT3D_PAR1 disabled");
  say_list("FFT3D_PAR2 disabled");
  say_list("FFT3D_PAR3 enabled");
}

void set_reference3d() {
  Scalefac& s = scalefac;
  const Emitt& e = emitt;
  s.gam0 = e.gam_mean;
  s.sigx0 = e.sigx(0);
  s.sigy0 = e.sigy(0);
  s.sigz0 = e.sigz(0);
  s.q0 = e.qsum(0);
  // Reads the gam0 stored above, so that must be set first; a bunch without radius counts as ratio
  // 50.
  fit_exponents(e.sigr != 0 ? s.gam0 * e.sigz(0) / e.sigr : 50.0);
}

void set_scale3d_rule(Scale3dState& st, void (*compute)(), bool follow, int indent) {
  Contrl& c = contrl;
  Input& in = input;
  Scalefac& s = scalefac;
  Spch3d& g = spch3d;
  const Emitt& e = emitt;
  // A computation, then its reference sizes are the rescaling base.
  auto compute_new = [&] {
    compute();
    st.sigx = s.sigx0;
    st.sigy = s.sigy0;
    st.sigz = s.sigz0;
    st.s_count = 0;
  };
  if (c.l_few_part) {
    tcheck_row(indent, 0, 0, 0, 0, 0, 0);
    return;
  }
  if (s.gam0 == 0) {
    // On a failed write gam0 is still 0, so the next call tries again.
    if (!tcheck_row(indent, 0, 0, 0, 0, 0, 0)) return;
    compute_new();
    st.max_count = grid.max_count;
    return;
  }
  if (c.l_emission) {
    if (!tcheck_row(indent, 1, 1, 1, 1, 1, 0)) return;
    compute_new();
    in.h_step = in.h_min;
    // With limit 0 the first ordinary call after emission computes again; each such computation
    // then allows one more reuse, up to grid.max_count.
    st.max_count = 0;
    return;
  }
  if (s.a_ratio < static_cast<double>(0.3f)) {
    s.nz_gamz = s.a_ratio;
    // For a reference ratio of 0.2 and a present one of 0.25 the deviation is 0.25.
    if (std::abs(1 - e.gam_mean * e.sigz(0) / (e.sigr * s.a_ratio)) > grid.max_scale) c.l_new_field = true;
  }
  double qf = 1;
  if (s.q0 == 0)
    c.l_new_field = true;
  else
    qf = std::abs(e.qsum(0) / s.q0);
  // A bunch without size cannot be compared with the reference: a new field.
  const bool sized = e.sigx(0) > 0 && e.sigy(0) > 0 && e.sigz(0) > 0;
  if (!sized) c.l_new_field = true;
  const double gf = e.gam_mean / s.gam0;
  const double rx = sized ? s.sigx0 / e.sigx(0) : 1, ry = sized ? s.sigy0 / e.sigy(0) : 1,
               rz = sized ? s.sigz0 / e.sigz(0) : 1;
  const double A = std::pow(rx, s.nr_r), B = std::pow(rx, s.nz_r), C = std::pow(rz, s.nr_z),
               D = std::pow(rz / gf, s.nz_gamz), E = std::pow(gf, s.nr_gam), F = std::pow(ry, s.nr_r),
               G = std::pow(ry, s.nz_r);
  g.ex_scale = qf * A * C * E;
  g.ey_scale = qf * F * C * E;
  g.ez3_scale = qf * 0.5 * (G + B) * D;
  if (c.l_new_field) {
    if (!tcheck_row(indent, A, C, E, B, D, st.s_count)) return;
    compute_new();
    // Cleared only after the computation, so a failed row leaves the request standing.
    c.l_new_field = false;
    in.h_step = std::min(in.h_min, in.h_limit);
    keep_step_sane();
    return;
  }
  const double dt = vector.t_run - g.scale3_time;
  // Linear forecast of the time left until the deviation reaches max_scale: at 0.02 after dt = 10
  // with max_scale 0.05, (2.5 - 1) * 10 = 15. It is negative once the limit is passed. A factor of
  // exactly 1 keeps the earlier forecast.
  if (g.ex_scale != 1) st.h_ex = (grid.max_scale / std::abs(1 - g.ex_scale) - 1) * dt;
  if (g.ey_scale != 1) st.h_ey = (grid.max_scale / std::abs(1 - g.ey_scale) - 1) * dt;
  if (g.ez3_scale != 1) st.h_ez = (grid.max_scale / std::abs(1 - g.ez3_scale) - 1) * dt;
  const double h = std::min({st.h_ex, st.h_ey, st.h_ez, in.h_limit});
  if (in.h_min > h || st.s_count == st.max_count) {
    in.h_step = h;
    if (!tcheck_row(indent, A, C, E, B, D, st.s_count)) {
      keep_step_sane();  // the step goes on with the old field
      return;
    }
    compute_new();
    if (st.max_count < grid.max_count) st.max_count += 1;
    // A new field starts without deviation, so the whole interval counts: 10 + 15 = 25 in the
    // example above.
    in.h_step = std::min({in.h_max, in.h_limit, dt + h});
    keep_step_sane();
    return;
  }
  // Reuse: the tables stay; the inverse spacings follow the bunch size, and
  // a grid kept relative to the bunch centre moves its lower limits with it.
  st.s_count += 1;
  // The divisions need positive sizes; a bunch without size has already left through the new-field
  // branch.
  const double fx = st.sigx / e.sigx(0), fy = st.sigy / e.sigy(0), fz = st.sigz / e.sigz(0);
  g.grid3hxi *= fx;
  g.grid3hyi *= fy;
  g.grid3hzi *= fz;
  if (follow) {
    g.xgmi *= e.sigx(0) / st.sigx;
    g.ygmi *= e.sigy(0) / st.sigy;
    g.zgmi *= e.sigz(0) / st.sigz;
    g.g_mat(1, 1) = g.grid3hxi;
    g.g_mat(2, 2) = g.grid3hyi;
    g.g_mat(3, 3) = g.grid3hzi;
  }
  // The next reuse scales from these sizes, so the factors chain: growth from 1 to 2 to 4 halves
  // the inverse spacing twice.
  st.sigx = e.sigx(0);
  st.sigy = e.sigy(0);
  st.sigz = e.sigz(0);
  in.h_step = std::min(in.h_max, h);
  keep_step_sane();
}

void set_scale3d() { set_scale3d_rule(scale_state.fft3, setup_3dfield, false, 1); }

}  // namespace vorix
