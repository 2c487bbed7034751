#include "vorix/run/reference.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "fortio/format.h"
#include "vorix/core/bunch.h"
#include "vorix/core/c_aperture.h"
#include "vorix/core/cavity.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/input.h"
#include "vorix/core/scan.h"
#include "vorix/core/units.h"
#include "vorix/core/zdump.h"
#include "vorix/diag/output_files.h"
#include "vorix/parallel/parallel.h"
#include "vorix/run/push.h"
#include "vorix/core/constants.h"
#include "vorix/run/status.h"
#include "vorix/core/store.h"

namespace vorix {
namespace {

// Name of the file open on the phase-row unit, so that a new run number
// opens a new file.
struct PhisFile {
  std::string name;
};
VORIX_BLOCK(PhisFile, phis_file)

void rule() {
  if (is_master()) fortio::write(stdout, "(1X,74('-'))");
}

// One line of the printout: label, value and unit.
void line(const char* label, double value, const char* unit) {
  if (is_master()) fortio::write(stdout, "(5X,A,1P,G12.4,A)", label, value, unit);
}

void blank() {
  if (is_master()) fortio::write(stdout, "(A)", "");
}

double rest_mev() { return konstanten.table(vector.iyvec(2), 3); }

double momentum_mev() {
  const auto& y = vector.yvec;
  return std::sqrt(y(4) * y(4) + y(5) * y(5) + y(6) * y(6)) * rest_mev();
}

void reach_block(double phi_end) {
  const auto& y = vector.yvec;
  blank();
  line("particle reaches position         z = ", y(3), " m");
  line("time of flight is                 t = ", vector.t_run - vector.t_start, " ns");
  line("final momentum                    p = ", momentum_mev(), " MeV/c");
  line("final phase (cavity 1)      phi_end = ", phi_end, " deg");
}

// The reference particle from the store, with status 5 and no Larmor angle.
void load_reference() {
  get_data(0, vector.yvec, vector.iyvec, true);
  vector.yvec(10) = 0;
  vector.iyvec(3) = 5;
}

void clear_lost_tallies() {
  zdump.n_lost_lf = 0;
  zdump.e_lost_lf = 0;
  zdump.e_load_lf = 0;
}

// The phase rows of "PHIS" go to their own file of the pass.
void open_phase_rows() {
  if (!contrl.phis || !is_master()) return;
  const std::string name = output_file_name(".PHIS.");
  if (unit_file(unit_phis) != nullptr && phis_file.name == name) return;
  if (open_output(unit_phis, name, "w")) phis_file.name = name;
}

// Back to the start of ".ref.", dropping what it holds.
void rewind_ref_table() {
  if (!is_master()) return;
  if (std::FILE* f = unit_file(unit_ref)) {
    std::fflush(f);
    std::rewind(f);
    if (ftruncate(fileno(f), 0) != 0) std::clearerr(f);
  }
}

}  // namespace

void lost_ref() {
  if (!is_master()) return;
  const auto& y = vector.yvec;
  const int s = vector.iyvec(3);
  fortio::write(stdout, "(/,5X,A,1P,G12.4,A)", "particle position                 z = ", y(3), " m");
  if (s == -95) {
    fortio::write(stdout, "(5X,A)", "particle starts behind Zstop");
  } else if (s == -94) {
    fortio::write(stdout, "(5X,'more than ',I8,' iterations')", input.max_step);
  } else if (s == -90 || s == -89) {
    fortio::write(stdout, "(5X,A)", "particle travels backwards");
  } else if (s >= -20 && s <= -12) {
    fortio::write(stdout, "(5X,A)", "particle radius is larger than aperture");
  } else {
    fortio::write(stdout, "(5X,'particle status: ',I3)", s);
  }
  if (contrl.check_ref_part) fortio::write(stdout, "(5X,'Program stops',/)");
}

void track_ref(double zend) {
  auto& v = vector;
  auto& y = v.yvec;
  auto& c = contrl;

  load_reference();
  const double t0 = c.l_emission ? bunch.t_emit_last : bunch.t_bunch_start;
  v.t_run = v.t_start = t0;
  const double z0 = y(3);

  const bool larmor_kept = c.l_larmor;
  c.l_larmor = true;
  fortio::FixedArray<bool, 1, 500> se_kept = c_aperture.se_switch;
  c_aperture.se_switch.fill(false);
  scan.phi_end = 0;
  open_phase_rows();

  const auto restore = [&] {
    c.l_larmor = larmor_kept;
    c_aperture.se_switch = se_kept;
  };

  rule();
  if (is_master()) fortio::write(stdout, "(1X,A)", "on axis tracking of the reference particle:");
  line("initial position                  z = ", z0, " m");
  line("                                  x = ", y(1) * 1000, " mm");
  line("                                  y = ", y(2) * 1000, " mm");
  line("initial momentum                  p = ", momentum_mev(), " MeV/c");
  // "PHI"(0) keeps the deck's degrees (only the cavities' own slots become
  // working phases in rad); its radian copy turns back into degrees here.
  line("global phase shift              phi = ", cavity.phi_deck(0) / pi * 180, " deg");
  line("time step for integration        dt = ", input.h_max * 1000, " ps");
  rule();
  if (is_master()) fortio::write(stdout, "(1X,A,/)", "Online element settings:");

  int iret = 0;
  push_single(c.refs, iret, zend);
  check_stat(iret);

  // RF phase of cavity 1 at the particle's arrival, referred back to the
  // start position along the light cone.  A tapered structure has no single
  // wave number for that: its last field evaluation on the way left the
  // forward-wave phase at the particle, which is kept.
  double phi_end = scan.phi_end;
  if (c.lefield && !cavity.l_taper(1)) {
    const double omega_1 = two_pi * cavity.nue(1);
    phi_end = (omega_1 * (v.t_run - (y(3) - z0) / c_light_ns) + cavity.phi(1)) * 180 / pi;
  }
  scan.phi_end = phi_end;

  const double m_mev = rest_mev();
  scan.t_flight = v.t_run - v.t_start;
  scan.t_abs = v.t_run;
  scan.e_kin_ref = (std::sqrt(y(6) * y(6) + 1) - 1) * m_mev;
  scan.t_total = input.toff + scan.t_flight;
  emitt.p_mev = y(6) * m_mev;
  if (!c.track_all) {
    emitt.zmean(1) = y(3);
    emitt.xm_mm = y(1) * 1000;
    emitt.ym_mm = y(2) * 1000;
    emitt.xpm_mrad = y(4) / y(6) * 1000;
    emitt.ypm_mrad = y(5) / y(6) * 1000;
  }

  if (v.iyvec(3) < 0) {
    rule();
    lost_ref();
    reach_block(phi_end);
    if (c.check_ref_part) {
      c.l_quit = true;
      scan.t_flight = 0;
      scan.phi_end = 0;
      scan.e_kin_ref = 0;
      scan.t_total = input.toff;
    }
    clear_lost_tallies();
    restore();
    return;
  }
  rule();
  reach_block(phi_end);
  if (c.track_on_axis) {
    restore();
    return;
  }

  // Off axis: displaced by the bunch's variances of x and y (sigx(1) and
  // sigy(1) are the rms sizes of the latest emittance computation).
  if (c.refs) rewind_ref_table();
  load_reference();
  y(1) += emitt.sigx(1) * emitt.sigx(1);
  y(2) += emitt.sigy(1) * emitt.sigy(1);
  v.t_run = t0;
  rule();
  if (is_master()) fortio::write(stdout, "(1X,A)", "off axis tracking of the reference particle: ");
  line("initial position                  z = ", y(3), " m");
  line("                                  x = ", y(1) * 1000, " mm");
  line("                                  y = ", y(2) * 1000, " mm");

  // The off-axis run changes no figure of merit: the phase the tapered
  // structures leave on its way is not the reference's.
  push_single(c.refs, iret, zend);
  scan.phi_end = phi_end;
  check_stat(iret);
  if (v.iyvec(3) < 0) {
    lost_ref();
    if (c.check_ref_part) c.l_quit = true;
    clear_lost_tallies();
  } else {
    blank();
    line("final position                    x = ", y(1) * 1000, " mm");
    line("                                  y = ", y(2) * 1000, " mm");
    line("divergence                    px/pz = ", y(4) / y(6) * 1000, " mrad");
    line("                              py/pz = ", y(5) / y(6) * 1000, " mrad");
  }
  restore();
}

}  // namespace vorix
