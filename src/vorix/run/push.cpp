#include "vorix/run/push.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "fortio/format.h"
#include "vorix/core/bunch.h"
#include "vorix/core/contrl.h"
#include "vorix/core/fnames.h"
#include "vorix/core/input.h"
#include "vorix/core/names.h"
#include "vorix/core/scan.h"
#include "vorix/core/units.h"
#include "vorix/diag/output_files.h"
#include "vorix/fields/solenoid.h"
#include "vorix/parallel/parallel.h"
#include "vorix/walls/aperture.h"
#include "vorix/run/force.h"
#include "vorix/run/force_stage.h"
#include "vorix/run/reference.h"
#include "vorix/core/constants.h"
#include "vorix/run/step_control.h"
#include "vorix/core/store.h"

namespace vorix {
namespace {

template <bool Plain>
void rk4(double t, double* y, double h) {
  // The stage derivatives and the trial state live in registers and on the
  // stack: nothing is allocated, and the four stages compile into one
  // routine with the force summation inlined.
  double K1[6], K2[6], K3[6], K4[6];
  double YT[6];
  force_detail::stage<Plain>(t, y, K1, 1);
  const double HT = t + h / 2;
  for (int i = 0; i < 6; ++i) YT[i] = force_detail::trial(y[i], h / 2, K1[i]);
  force_detail::stage<Plain>(HT, YT, K2, 2);
  for (int i = 0; i < 6; ++i) YT[i] = force_detail::trial(y[i], h / 2, K2[i]);
  force_detail::stage<Plain>(HT, YT, K3, 3);
  for (int i = 0; i < 6; ++i) YT[i] = force_detail::trial(y[i], h, K3[i]);
  force_detail::stage<Plain>(t + h, YT, K4, 4);
  for (int i = 0; i < 6; ++i) y[i] = force_detail::rk4_step(y[i], h, K1[i], K2[i], K3[i], K4[i]);
}

}  // namespace

void runge4(double t, double* y, double h) {
  // Without field routines, space charge and probe rows the stages test no
  // switch (the uniform test field aside).
  if (force_detail::sources_on())
    rk4<false>(t, y, h);
  else
    rk4<true>(t, y, h);
}

void push(double h) {
  double* y = vector.yvec.data();  // y[0] is element 1
  const bool larmor = contrl.l_larmor && contrl.lbfield;
  double BZ_0 = 0, PZ_0 = 0, Z_0 = 0;
  if (larmor) {
    BZ_0 = force_detail::solenoid_bz(y[0], y[1], y[2]);
    PZ_0 = y[5];
    Z_0 = y[2];
  }

  runge4(vector.t_run, y, h);
  y[6] += h;
  y[8] = force_detail::gamma_of(y[3], y[4], y[5]);

  if (larmor) {
    const double BZ = force_detail::solenoid_bz(y[0], y[1], y[2]);
    if (PZ_0 + y[5] == 0.0) return;
    y[9] += force_detail::larmor_advance(BZ_0, BZ, konstanten.table(vector.iyvec(2), 4), PZ_0, y[5], Z_0, y[2]);
  }
}

namespace {


// One ".ref." row of the reference particle after a step, and its phase row.
void write_reference_row(double dedz) {
  if (!is_master()) return;
  const auto& y = vector.yvec;
  const int s = vector.iyvec(2);
  const double m_ev = konstanten.table(s, 1), m_mev = konstanten.table(s, 3);
  // A row that cannot be written ends the run with a message naming the file,
  // rather than leaving the table short without notice.
  if (unit_file(unit_ref) != nullptr &&
      !write_table_row(unit_ref, fortio::format(trimmed(fnames.fmt_row9), y(3), vector.t_run, y(6) * m_mev,
                                                dedz, y(10), y(1) * 1000.0, y(2) * 1000.0, y(4) * m_ev,
                                                y(5) * m_ev)))
    stop_writing("Error writing reference particle data", filenames.ref_file);
  if (contrl.phis && unit_file(unit_phis) != nullptr &&
      !write_table_row(unit_phis, fortio::format("(1P,2E12.4)", y(3), scan.phi_end)))
    stop_writing("Error writing phase data", output_file_name(".PHIS."));
}

}  // namespace

void push_single(bool lref, int& iret, double zend) {
  auto& y = vector.yvec;
  iret = 0;
  if (y(3) >= zend) {
    iret = 4;
    return;
  }
  const double z_head = bunch.z_head, z_tail = bunch.z_tail;
  double z_prev = y(3), gamma_prev = y(9);
  int n_step = 1;
  double beta_z = 0;
  do {
    if (y(9) > 0) beta_z = y(6) / y(9);
    double h;
    if (beta_z > 0.019999999552965164) {  // 0.02 in single precision
      bunch.z_head = bunch.z_tail = y(3);
      set_h();
      h = std::min((zend - y(3)) / (c_light_ns * beta_z), input.h_max);
    } else {
      h = input.h_max;
    }
    push(h);
    vector.t_run += h;

    if (y(3) >= zend) iret = 1;
    if (contrl.lapert) aperture(y(1), y(2), y(3), iret);
    if (y(3) < input.z_min) iret = 3;
    if (contrl.l_rm_back && y(6) < 0) iret = 4;
    // A particle that reaches the end on its last allowed step has arrived.
    if (++n_step > input.max_step && iret != 1) iret = 5;
    if (contrl.l_quit) iret = 6;

    vector.larmor_ref = y(10);
    if (lref) {
      double dedz = 0;
      if (y(3) - z_prev != 0.0) {
        dedz = (y(9) - gamma_prev) / (y(3) - z_prev) * konstanten.table(vector.iyvec(2), 3);
        gamma_prev = y(9);
      }
      write_reference_row(dedz);
    }
    z_prev = y(3);
  } while (iret == 0);
  bunch.z_head = z_head;
  bunch.z_tail = z_tail;
}

}  // namespace vorix
