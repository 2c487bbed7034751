/*
 * Tracks the reference particle through one cavity at a time, replaying the crossing from a saved
 * entrance state with a different phase in each trial. The particle lives in the shared work
 * vectors, so a trial overwrites it and the entrance copy in phas_scan_saves brings it back. The
 * exit momentum ranks the trials, and the exit time and velocity fill the scan rows. After a
 * cavity gets its final phase the particle crosses it once more, because the next cavity is chosen
 * from where that crossing ends.
 */
#include "vorix/run/phasing.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fortio/format.h"
#include "vorix/core/bunch.h"
#include "vorix/core/c_aperture.h"
#include "vorix/core/cavity.h"
#include "vorix/core/contrl.h"
#include "vorix/core/input.h"
#include "vorix/core/set_t.h"
#include "vorix/core/zdump.h"
#include "vorix/core/filenames.h"
#include "vorix/core/units.h"
#include "vorix/parallel/parallel.h"
#include "vorix/parallel/screen.h"
#include "vorix/core/stop.h"
#include "vorix/run/push.h"
#include "vorix/run/reference.h"
#include "vorix/core/constants.h"
#include "vorix/run/status.h"
#include "vorix/core/store.h"

namespace vorix {
namespace {


// Rows of the phase scan of one cavity, kept in single precision.
struct ScanRows {
  // One row per trial phase: phase in degrees, kinetic energy in MeV, ratio of arrival spacing to
  // start spacing, ratio of exit to entrance velocity.
  std::vector<std::array<float, 4>> rows;
};
VORIX_BLOCK(ScanRows, scan_rows)

double z_start(int j) { return cavity.field_table(1, 1, j); }
double z_end(int j) { return cavity.field_table(cavity.n_points(j), 1, j); }

// The reference particle from the store at its start time, status 5.
void load_reference() {
  auto& v = vector;
  get_data(0, v.yvec, v.iyvec, true);
  v.iyvec(3) = 5;
  v.t_run = contrl.l_emission ? bunch.t_emit_last : bunch.t_bunch_start;
}

// Returns the first reason that applies, or nullptr for a cavity to be phased. It compares with
// the z in the work vector, so the reference particle must be loaded at its start beforehand.
const char* rejection(int j) {
  const auto& c = cavity;
  if (c.l_static_e(j)) return "DC field";
  if (c.l_te(j)) return "TE-mode";
  if (c.l_dx(j) || c.l_dy(j)) return "Dipole mode";
  if (vector.yvec(3) >= z_end(j)) return "Particle starts beyond cavity";
  if (z_start(j) > zdump.zstop) return "Outside output interval";
  if (c.l_static_b(j)) return "Static magnetic field";
  if (c.l_plasma(j)) return "Plasma wake field";
  if (c.l_plasma_lens(j)) return "Plasma lens";
  return nullptr;
}

// The next cavity to phase: among those not handled, the one with the
// smallest start that starts at or after z0 or holds the particle's z; on
// equal starts the lower number.  0 when there is none.
int next_cavity(double z0) {
  const double z = vector.yvec(3);
  int best = 0;
  // A cavity that starts beyond z_first is never chosen.
  double bound = input.z_first;
  for (int jc = 1; jc <= cavity.n_cav; ++jc) {
    if (phas_scan_saves.done(jc)) continue;
    const double zs = z_start(jc);
    if (!(zs >= z0 || (zs <= z && z <= z_end(jc)))) continue;
    // The first candidate may lie exactly on the bound; after that only a strictly smaller start
    // wins, which leaves equal starts with the lower number.
    if (best == 0 ? zs <= bound : zs < bound) {
      best = jc;
      bound = zs;
    }
  }
  return best;
}

// Element 7 of the saved state holds the clock, so the run time returns to the entrance together
// with position and momentum.
void restore_entrance() {
  auto& s = phas_scan_saves;
  for (int i = 1; i <= 9; ++i) vector.yvec(i) = s.vec(i);
  vector.t_run = s.vec(7);
}

}  // namespace

// Needs n_phi of at least 2, as the step divides by n_phi - 1.
void phas_scan(double phi_lo, double phi_hi, int n_phi, int mode) {
  auto& s = phas_scan_saves;
  auto& c = contrl;
  auto& cav = cavity;
  auto& v = vector;
  auto& y = v.yvec;

  // Set-up: no secondaries, no quadrupoles, backward motion ends a trial.
  s.sec_swap = c_aperture.se_switch;
  c_aperture.se_switch.fill(false);
  const bool rm_back_kept = c.l_rm_back, lquad_kept = c.lquad;
  c.l_rm_back = true;
  c.lquad = false;
  s.done.fill(false);

  load_reference();
  double z0 = y(3);
  const double m_mev = konstanten.table(v.iyvec(2), 3);
  const bool search = mode == 0 || mode == 1 || mode == 2;  // best-phase search
  const bool table = mode == 2 || mode == 3;                // scan rows

  say("(1X,74('-'))");
  if (mode == 1) {
    say("(5X,'Start auto phasing: ')");
  } else {
    say("(5X,'Start phase scan: ')");
    // Here the flag serves to silence the rejection and progress messages of a scan; it is cleared
    // at the end.
    c.l_mesh_warned = true;
  }

  int n_rejected = 0;
  for (int j = 1; j <= cav.n_cav; ++j) {
    const char* why = rejection(j);
    if (why == nullptr) continue;
    // Marking rejected cavities as handled hides them from next_cavity and from the check for
    // cavities already entered.
    s.done(j) = true;
    ++n_rejected;
    if (!c.l_mesh_warned) {
      say("(5X,'Reject phase scan of cavity number  :',I4,':')", j);
      say("(3X,A)", why);
    }
  }
  const int n_phase = cav.n_cav - n_rejected;
  int n_phased = 0;  // cavities phased in this call
  for (int i = 1; i <= n_phase; ++i) {
    const int j = next_cavity(z0);
    if (j == 0) {
      say("(/,5X,'WARNING: Incomplete scan')");
      input.n_warn += 1;
      break;
    }
    if (y(3) > z_start(j)) {
      say("(/,5X,'WARNING: Particle starts inside cavity number: ',I4,/)", j);
      input.n_warn += 1;
    }
    s.zmin = z_start(j);
    s.zmax = z_end(j);
    // Row 1 is indexed by phasing order, rows 2 and 3 by cavity number; the closing table goes
    // through row 1 to reach them.
    s.opti(1, i) = j;
    if (table)
      say("(5X,'Cavity number  :',I4,' from :',1P,G12.4,' m  to:',1P,G12.4,' m')", j, s.zmin, s.zmax);

    // To the cavity entrance.
    if (s.zmin > y(3)) {
      push_single(false, s.iret, s.zmin);
      check_stat(s.iret);
      if (v.iyvec(3) < 0) {
        c.check_ref_part = true;
        lost_ref();
        exit_prog();
      }
    }

    for (int k = 1; k <= 9; ++k) s.vec(k) = y(k);
    s.vec(7) = v.t_run;
    const double pz_in = y(6);
    double beta_in = pz_in / std::sqrt(1 + pz_in * pz_in);
    // Both ends are included: 0 to 360 degrees with 37 points gives steps of 10 degrees.
    double dphi = (phi_hi - phi_lo) / (n_phi - 1);
    double lo = phi_lo;
    if (table && beta_in == 0) {
      say("(5X,'Initial bunch length not defined, beta = 0.0',/,5X,"
          "'reset beta = 1.0 for calculation of compression factor')");
      beta_in = 1.0;
    }
    // Time in which the cavity's phase advances by one step, so neighbouring trials stand for
    // particles starting dt apart.
    const double dt = dphi / cav.omega(j);
    if (!c.l_mesh_warned) say("(5X,'Scan cavity number  :',I4)", j);
    double pz_best = 0;
    int n_fail = 0, n_ok = 0;
    auto& rows = scan_rows.rows;
    if (table) rows.assign(static_cast<std::size_t>(n_phi), {0, 0, 0, 0});

    const int n_sweep = mode == 1 ? 5 : 1;
    for (int sweep = 1; sweep <= n_sweep; ++sweep) {
      // With -2 the neighbour test k == k_opt + 1 cannot match before this sweep has set a best
      // point.
      int k_opt = -2;  // point of this sweep that set the best phase
      double t_prev = 0, t_0 = 0;
      for (int k = 0; k < n_phi; ++k) {
        restore_entrance();
        cav.phi(j) = lo + k * dphi;
        set_t.l_time_reset = true;
        if (phasing_seam.before_push) phasing_seam.before_push(j);
        push_single(false, s.iret, s.zmax);
        double pz, t;
        if (s.iret == 1) {
          pz = y(6);
          t = v.t_run;
          s.bet2 = pz / std::sqrt(1 + pz * pz);
          ++n_ok;
        } else {
          ++n_fail;
          pz = 0;
          t = 0;
          y(6) = 0;
          if (s.iret == 6) {
            if (is_master()) fortio::write_list(stdout, " Unstable trajectory, program continues");
            // push_single ends with 6 whenever l_quit is set, so leaving it set would stop each
            // later trial after its first step.
            c.l_quit = false;
          }
        }
        if (search) {
          // pz_best carries over between sweeps, so a finer sweep replaces the phase only by a
          // larger momentum. Failed trials count as 0 and can't win.
          if (pz > pz_best) {
            pz_best = pz;
            s.phi_opt(j) = cav.phi(j);
            k_opt = k;
          } else if (pz == pz_best && k == k_opt + 1) {
            // Equal momenta at neighbouring points: their midpoint.
            s.phi_opt(j) = 0.5 * (s.phi_opt(j) + cav.phi(j));
            k_opt = -2;
          }
        }
        if (table) {
          auto& r = rows[static_cast<std::size_t>(k)];
          const double phase = mode == 2 ? cav.phi(j) / pi * 180 : (cav.phi(j) - s.phi_opt(j)) / pi * 180;
          r[0] = static_cast<float>(phase);
          r[1] = static_cast<float>((std::sqrt(1 + pz * pz) - 1) * m_mev);
          if (k == 0) {
            t_0 = t;
            r[2] = static_cast<float>(t);
            r[3] = static_cast<float>(beta_in);
          } else {
            // With dt = 0.1 ns and arrivals at 5.00 and then 4.98 ns, the spacing shrinks to 0.08
            // ns and the ratio is 0.8. A previous time of 0 marks a failed trial, which leaves no
            // spacing to compare.
            r[2] = static_cast<float>(t_prev == 0 ? 0.0 : (dt - t_prev + t) / dt);
            r[3] = static_cast<float>(s.bet2 / beta_in);
          }
        }
        t_prev = t;
      }
      if (table) {
        // The first point follows the last one a full turn earlier.
        auto& r = rows[0];
        r[2] = static_cast<float>(t_prev == 0 ? 0.0 : (t_0 + dt - t_prev) / dt);
        r[3] = static_cast<float>(s.bet2 / beta_in);
      }
      if (mode == 1) {
        if (pz_best == 0) {
          say("(/,5X,'Cavity number :',I4,/,10X,'NO SOLUTION FOUND, program stops',/)", j);
          exit_prog();
        }
        if (sweep < n_sweep) {
          // The n_phi new points divide the interval of two old steps into n_phi + 1 parts. With a
          // step of 10 degrees and 19 points the new step is 1 degree, and the sweep runs from 9
          // below to 9 above the best phase, leaving out the neighbours already tried.
          const double dphi_new = 2 * dphi / (n_phi + 1);
          lo = s.phi_opt(j) - dphi + dphi_new;
          dphi = dphi_new;
        }
      }
    }

    s.done(j) = true;
    ++n_phased;
    say("(5X,I4,' unstable trajectories out of ',I4)", n_fail, n_fail + n_ok);
    if (s.phi_opt(j) > two_pi) s.phi_opt(j) -= two_pi;

    const double offsets = cav.phi_deck(0) + cav.phi_deck(j) + cav.phi_offset(j);
    // Trials run without the offsets, which are added only now. Mode 2 leaves the cavity at the
    // offsets alone, while mode 3 relies on phi_opt from an earlier call.
    cav.phi(j) = mode == 2 ? offsets : s.phi_opt(j) + offsets;
    if (mode == 1 || mode == 2) {
      s.opti(3, j) = s.phi_opt(j) / pi * 180;
      // Energy at the best exit minus energy at the entrance, both from the longitudinal momentum
      // alone.
      s.opti(2, j) = (std::sqrt(1 + pz_best * pz_best) - std::sqrt(1 + pz_in * pz_in)) * m_mev;
    }
    if (table && is_master()) {
      for (const auto& r : rows) {
        if (!write_table_row(unit_pscan, fortio::format("(1P,4E12.4)", r[0], r[1], r[2], r[3])))
          stop_writing("Error writing phase scan data", filenames.pscan_file);
      }
    }

    // Through the cavity with its new phase.
    restore_entrance();
    set_t.l_time_reset = true;
    if (phasing_seam.before_push) phasing_seam.before_push(j);
    push_single(false, s.iret, s.zmax);

    // A cavity still to phase that the particle has entered already: start
    // again from the beginning with the phases found so far, and stop just
    // before that cavity.
    for (int jc = 1; jc <= cav.n_cav; ++jc) {
      if (s.done(jc) || !(y(3) > z_start(jc))) continue;
      load_reference();
      set_t.l_time_reset = true;
      if (phasing_seam.before_push) phasing_seam.before_push(j);
      // Stopping 1e-06 m short keeps the particle ahead of the entrance, so the cavity can be
      // phased from outside. Of several entered cavities the lowest-numbered is taken.
      push_single(false, s.iret, z_start(jc) - 1e-06);
      break;
    }
    z0 = y(3);
  }

  if ((mode == 1 && c.phase_mode == 1) || ((mode == 2 || mode == 3) && (c.phase_mode == 2 || c.phase_mode == 3))) {
    say("(/,5X,'Cavity phasing completed:',/,5X,'Cavity number   Energy gain [MeV]  at  Phase [deg]')");
    // One row per cavity phased in this call; after an incomplete scan that
    // is fewer than the cavities not rejected.
    for (int i = 1; i <= n_phased; ++i) {
      const int j = static_cast<int>(s.opti(1, i));
      // Mode 3 doesn't write rows 2 and 3, so it prints the gain and phase kept from an earlier
      // call.
      say("(8X,I4,10X,1P,G12.4,8X,1P,G13.5)", j, s.opti(2, j), s.opti(3, j));
    }
  }

  // Puts back the switches changed during set-up, so that later tracking runs with the caller's
  // settings.
  c_aperture.se_switch = s.sec_swap;
  c.l_rm_back = rm_back_kept;
  c.lquad = lquad_kept;
  c.l_mesh_warned = false;
}

}  // namespace vorix
