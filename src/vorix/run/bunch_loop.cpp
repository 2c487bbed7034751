// The bunch time-step loop.  Every time step moves every particle of the
// store over the same time interval; a particle waiting at the cathode is
// emitted within the step when its time has come and pushed over the rest of
// the step.  When something asks tracking to stop (l_quit) during a step, the
// step is still completed for the whole bunch, so that the snapshot taken at
// the interrupted checkpoint shows one bunch at one time.
#include "vorix/run/bunch_loop.h"

#include <algorithm>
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
#include "vorix/core/csr.h"
#include "vorix/core/emitt.h"
#include "vorix/core/fnames.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/scan.h"
#include "vorix/core/scan_mod.h"
#include "vorix/core/scanning.h"
#include "vorix/core/spch.h"
#include "vorix/core/units.h"
#include "vorix/core/wakefield.h"
#include "vorix/core/zdump.h"
#include "vorix/diag/emittance.h"
#include "vorix/core/filenames.h"
#include "vorix/diag/phase_space.h"
#include "vorix/fields/beam_loading.h"
#include "vorix/fields/cavity.h"
#include "vorix/fields/dipole.h"
#include "vorix/fields/plasma.h"
#include "vorix/fields/quadrupole.h"
#include "vorix/parallel/chunk_sums.h"
#include "vorix/parallel/division.h"
#include "vorix/parallel/parallel.h"
#include "vorix/parallel/screen.h"
#include "vorix/parallel/snapshot.h"
#include "vorix/parallel/step_events.h"
#include "vorix/walls/aperture.h"
#include "vorix/core/stop.h"
#include "vorix/run/push.h"
#include "vorix/run/push_block.h"
#include "vorix/run/force.h"
#include "vorix/core/constants.h"
#include "vorix/run/status.h"
#include "vorix/run/step_control.h"
#include "vorix/core/store.h"
#include "vorix/spch/space_charge.h"
#include "vorix/spch/set_scale.h"
#include "vorix/spch3d/interpolate.h"
#include "vorix/study/scan.h"
#include "vorix/wake/wake_kick.h"

namespace vorix {
namespace {

// One row of a table written by the bunch loop (the master's alone).  A row
// that cannot be written ends the run with the message and the name of the
// table's file, rather than leaving the table short without notice.
template <class... Args>
void row(int unit, std::string_view message, std::string_view file, std::string_view fmt, const Args&... args) {
  if (!is_master() || unit_file(unit) == nullptr) return;
  if (!write_table_row(unit, fortio::format(fmt, args...))) stop_writing(message, file);
}

bool waiting(int status) { return status >= -6 && status <= -1; }

// The values of the loop that outlive one call (J_CAV) or that the routines
// of one step share.
struct Trackall {
  double h_old = 0;   // H_OLD: the step of the current time step [ns]
  double h = 0;       // H: the part of the step left for the particle being processed [ns]
  int k = 0;          // K: number of the particle being processed
  int i = 0;          // I: probe flag, or the number of the wake kicked
  int iret = 0;       // IRET: return code of the aperture test and the status check
  double cx = 0, cy = 0, cz = 0, cr = 0;  // the cathode point
  double cacc = 0;    // CACC: longitudinal external field at the cathode point [V/m]
  fortio::FixedArray<double, 1, 6> cd;    // CD: the other components found with CACC
  int j_cav = 0;      // J_CAV: cavity holding the cathode point (kept between calls)
  RelDist::Table c_dist;  // C_DIST: stage centres of a step shortened by emission
  double be_load = 0; // BE_LOAD: beam-loading energy of one push [nC MeV]
  std::vector<double> amps;  // cavity amplitudes of the ".Fields." row [MV/m]
};
VORIX_BLOCK(Trackall, trackall_state)

// Field at the point x, y, z for the field-dependent charge of an emitted
// particle: the external longitudinal field into CACC, the space-charge one
// into spch.cez.
void field_at_emission(double x, double y, double z) {
  Trackall& s = trackall_state;
  if (s.j_cav != 0) {
    getem(x, y, z, s.cd(1), s.cd(2), s.cacc, s.cd(3), s.cd(4), s.cd(5), vector.t_run, s.j_cav);
  }
  if (contrl.lspch3d || contrl.lspch3dmg) {
    std::array<double, 6> f{};
    scgridinterpolate(x, y, z - emitt.zmean(0), f);
    spch.cez = f[2];
  } else if (contrl.lspch) {
    getsp_ch(z - emitt.zmean(0), std::sqrt(x * x + y * y), s.cd(1), s.cd(2), spch.cez, s.cd(3),
             s.cd(4), s.cd(5));
  }
}

// Emission test of the waiting particle in the work record (status -6 to -1).
void emission_test() {
  const double t_emit_last = bunch.t_emit_last;
  Trackall& s = trackall_state;
  Vector& v = vector;
  const int st = v.iyvec(3);
  const double t = v.yvec(7);
  if (t + s.h <= t_emit_last) {
    v.pvec(7, s.k) += s.h;
    if (st == -4)
      contrl.l_sec_waiting = true;
    else
      contrl.l_emission = true;
    return;
  }
  const double d = t_emit_last - t;
  v.yvec(7) = t_emit_last;
  s.h -= d;
  v.t_run += d;
  if (st == -4) {
    v.iyvec(3) = c_aperture.start_status(s.k);
  } else {
    v.iyvec(3) = st + 6;
    if (!contrl.l_schottky) {
      emitt.dq_pending = v.yvec(8);
      if (contrl.l_spch_on) contrl.l_q_change = true;
    } else {
      field_at_emission(v.yvec(1), v.yvec(2), v.yvec(3));
      const double e = spch.cez + s.cacc;
      if ((input.srt_q_schottky_part + input.q_schottky_part) * e < 0) {
        // The field pushes the particle back into the cathode: it never starts.
        probe_count(st + 6, s.i);
        v.iyvec(3) = s.i == 0 ? -91 : -92;
        put_data(s.k, v.yvec, v.iyvec, s.h);
        return;
      }
      v.yvec(8) += input.srt_q_schottky_part * std::sqrt(std::abs(e)) +
                   input.q_schottky_part * std::abs(e);
      emitt.dq_pending = v.yvec(8);
      if (contrl.l_spch_on) contrl.l_q_change = true;
    }
  }
  // Stage centres of the part of the step the particle makes: its stages
  // come at the fractions 1 - r, 1 - r/2 (twice) and 1 of the step, and the
  // bunch centre at those times is interpolated (quadratically) from the
  // centres the step holds for its start, middle and end.
  const double r = s.h / s.h_old;
  const double u1 = 1 - r, uh = 1 - r / 2;
  auto at = [](double u, double start, double middle, double end) {
    return 2 * (u - 0.5) * (u - 1) * start - 4 * u * (u - 1) * middle + 2 * u * (u - 0.5) * end;
  };
  const RelDist::Table& sd = rel_dist.step_dist;
  for (int m = 1; m <= 3; ++m) {
    s.c_dist(m, 1) = at(u1, sd(m, 1), sd(m, 2), sd(m, 4));
    s.c_dist(m, 2) = at(uh, sd(m, 1), sd(m, 2), sd(m, 4));
    s.c_dist(m, 3) = at(uh, sd(m, 1), sd(m, 3), sd(m, 4));
    s.c_dist(m, 4) = sd(m, 4);
  }
  rel_dist.dist = &s.c_dist;
}

// The rest of the step of the particle K in the work record after its push:
// the charge change, the aperture test, "Z_MIN", the status check, beam
// loading, and the store.  C is the loop position; the aperture may move it.
void after_push(int& c) {
  Trackall& s = trackall_state;
  Vector& v = vector;
  if (contrl.l_q_change) q_scale();
  if (contrl.lapert) {
    aperture(v.yvec(1), v.yvec(2), v.yvec(3), s.iret);
    // A quit asked for here still lets the rest of the bunch make its step.
    if (v.iyvec(1) != s.k) {
      s.k = v.iyvec(1);
      c = s.k;
    }
  }
  if (v.yvec(3) < input.z_min) s.iret = 3;
  check_stat(s.iret);
  if (contrl.landfs || cavity.l_beam_load) {
    s.be_load = std::abs(v.yvec(8)) * (v.yvec(9) - v.pvec(9, s.k)) *
                konstanten.table(v.iyvec(2), 3);
    if (contrl.landfs) landf_add(s.k, 0, 0, s.be_load);
    if (cavity.l_beam_load) take_beam_energy(s.be_load, v.yvec(3));
  }
  put_data(s.k, v.yvec, v.iyvec, s.h);
}

// Pushes the block of consecutive loop positions from C downward and ends
// the step of each of its particles in loop order.  Once one of them was
// lost, changed its status or the bunch charge, or made secondaries, the
// pushes of the particles after it may have met other fields than they
// would have after its step: they are dropped, still unstored, and the loop
// goes on from the first of them.  Leaves C at the last position handled.
void block_step(int& c, double t0, PushBlock& b) {
  Trackall& s = trackall_state;
  Vector& v = vector;
  block_gather(b, c);
  rel_dist.dist = nullptr;
  v.t_run = t0;
  set_walk_position(c);  // the block's warnings count at its first position
  push_block(b, t0, s.h_old);
  // Without apertures, the removal of backward particles, lost-and-found
  // sums and the store's own bookkeeping, a particle that stays above
  // "Z_MIN" ends its step unchanged by the tests: it goes straight into its
  // column.
  const Contrl& ct = contrl;
  const bool quick = !ct.lapert && !ct.l_rm_back && !ct.landfs && !ct.l_cross && !ct.local_emit &&
                     !ct.lclean_stack && !(ct.l_larmor && ct.lbfield);
  const int first = c;
  for (int j = 0; j < b.n; ++j) {
    if (quick) {
      const int e = block_store(b, j, s.h_old);
      if (e == b.n) {
        // The loop values as the last particle's step leaves them.
        c = first - (b.n - 1);
        s.k = b.k[b.n - 1];
        s.h = s.h_old;
        s.iret = 0;
        return;
      }
      j = e;
    }
    c = first - j;
    set_walk_position(c);
    v.t_run = t0;
    s.k = b.k[j];
    s.h = s.h_old;
    s.iret = 0;
    block_result(b, j, s.h);
    const int status = v.iyvec(3), n_part = input.n_part;
    const double q = emitt.qsum(0);
    int next = c;
    after_push(next);
    if (next != c) {  // the aperture moved the loop
      c = next;
      return;
    }
    if (s.iret != 0 || v.iyvec(3) != status || input.n_part != n_part || emitt.qsum(0) != q ||
        contrl.l_q_change)
      return;
  }
}

// A snapshot of the bunch: in the parallel programs every process writes
// its own block into the shared file.
void snapshot(const std::string& code, bool periodic) {
  if (par_mode())
    par_save_phase_space(code, periodic);
  else
    save_phase_space(code, periodic);
}

// The particle at loop position C into the work record, for its step from
// the bunch time t0 over the whole step.
void take_particle(int c, double t0) {
  Trackall& s = trackall_state;
  Vector& v = vector;
  rel_dist.dist = nullptr;
  v.t_run = t0;
  set_walk_position(c);
  s.k = v.ivec(1, c);
  s.h = s.h_old;
  get_data(s.k, v.yvec, v.iyvec, true);
}

// The emission test of a waiting particle of another process at loop
// position C.  Every process runs it for every waiting particle, so that the
// field scaling takes the charge of each emitted particle at the same walk
// position as on its owner, whose push comes in between, and the own copy
// of the particle's column stays waiting or not as the owner's does.  The
// owner alone pushes the particle and reports what its step raises.
void emission_elsewhere(int c, double t0) {
  Trackall& s = trackall_state;
  Vector& v = vector;
  take_particle(c, t0);
  const std::size_t events = loop_events.events.size();
  loop_events.others_particle = true;
  emission_test();
  loop_events.others_particle = false;
  loop_events.events.drop_from(events);  // the owner records them
  if (v.iyvec(3) >= 0) {
    if (contrl.l_q_change) q_scale();
    v.ivec(3, s.k) = v.iyvec(3);
  }
  rel_dist.dist = nullptr;
}

}  // namespace

namespace {

// The walk positions of this process's own particles, from the last one
// down, as runs of consecutive positions, made once for each division of a
// store read: row 1 of ivec does not change while the work is divided (the
// stack cleaning and secondaries that rewrite it keep every process on the
// whole bunch).  So a process steps over the other processes' positions
// without looking at them, once no particle of theirs waits at the cathode.
struct OwnWalk {
  bool valid = false;
  int n_part = -1, i_first = 0, i_last = -1;  // the division it was made for
  std::vector<int> runs;        // first (highest) and last position of each run
  bool others_waiting = false;  // a particle of another process may still wait
};
VORIX_BLOCK(OwnWalk, own_walk)

void make_own_walk() {
  OwnWalk& w = own_walk;
  const Vector& v = vector;
  const XParallel& x = x_parallel;
  w.runs.clear();
  w.others_waiting = false;
  for (int c = input.n_part - 1; c >= 0; --c) {
    const int k = v.ivec(1, c);
    if (!par_owns(k)) {
      w.others_waiting = w.others_waiting || waiting(v.ivec(3, k));
      continue;
    }
    if (!w.runs.empty() && w.runs.back() == c + 1)
      w.runs.back() = c;
    else
      w.runs.insert(w.runs.end(), {c, c});
  }
  w.valid = true;
  w.n_part = input.n_part;
  w.i_first = x.i_first;
  w.i_last = x.i_last;
}

// The step of the own particle at walk position C; leaves C at the last
// position handled (a block of positions from C down, or an aperture's
// move).  blocks: the step may push blocks of particles.
void own_position(int& c, double t0, PushBlock& b, bool blocks) {
  Trackall& s = trackall_state;
  Vector& v = vector;
  if (blocks && !contrl.l_q_change && !cavity.l_beam_load && in_block(v.ivec(1, c))) {
    block_step(c, t0, b);
    return;
  }
  take_particle(c, t0);
  if (waiting(v.iyvec(3))) emission_test();
  if (v.iyvec(3) < 0) {
    probe_count(v.iyvec(3), s.i);
    input.probe_index -= s.i;
    return;
  }
  s.iret = 0;
  push(s.h);
  after_push(c);
}

}  // namespace

void particle_loop(double t0, double h) {
  Trackall& s = trackall_state;
  Vector& v = vector;
  s.h_old = h;
  PushBlock b;
  defer_losses(true);
  // A dipole still to derive its strength takes it from the first particle
  // found inside it, in the order of the one-particle push: while one is
  // pending this step pushes one particle at a time.
  const bool blocks = push_lanes.isa != LaneIsa::none && !(contrl.ldipole && dipole_pending());
  OwnWalk& w = own_walk;
  if (par_divided() && (!w.valid || w.n_part != input.n_part || w.i_first != x_parallel.i_first ||
                        w.i_last != x_parallel.i_last))
    make_own_walk();
  if (!par_divided() || w.others_waiting) {
    bool still_waiting = false;
    for (int c = input.n_part - 1; c >= 0; --c) {
      if (!par_owns(v.ivec(1, c))) {  // another process pushes it
        if (waiting(v.ivec(3, v.ivec(1, c)))) {
          emission_elsewhere(c, t0);
          still_waiting = still_waiting || waiting(v.ivec(3, v.ivec(1, c)));
        }
        continue;
      }
      own_position(c, t0, b, blocks);
    }
    w.others_waiting = still_waiting;
  } else {
    for (std::size_t r = 0; r < w.runs.size(); r += 2)
      for (int c = w.runs[r]; c >= w.runs[r + 1]; --c) own_position(c, t0, b, blocks);
  }
  rel_dist.dist = nullptr;
  defer_losses(false);
  apply_losses();
}

namespace {

// Whether an element still takes a value of its own from the first particle
// that meets it in the walk: a dipole's strength or radius, a quadrupole's
// gradient or strength, a plasma wake's slippage start, with the bunch at
// the run time t_run [ns].  Each process would otherwise take it from the
// first particle of its own block.
bool element_awaits_particle(double t_run) {
  const Contrl& c = contrl;
  if (c.ldipole && dipole_pending()) return true;
  if (c.lquad && quad_pending()) return true;
  if (c.lefield && plasma_reads_particle(t_run))
    for (int i = 1; i <= cavity.n_cav; ++i)
      if (cavity.l_plasma(i)) return true;
  return false;
}

}  // namespace

// Whether the particles of this run can be pushed each by one process only:
// the features whose per-particle effects reach the shared run state or
// whose solver still works on the whole bunch (secondaries) keep every
// process working on the whole bunch for now, and so does an element still
// waiting for its first particle, until it has met it: every process then
// takes the same particle, the serial run's.  t_run [ns]: the run time of
// the bunch.
bool run_divides(double t_run) {
  const Contrl& c = contrl;
  if (!par_mode() || n_procs() < 2) return false;
  return !csr.lcsr && !c.l_secondary && !c.l_sec_waiting && !c.lclean_stack && !element_awaits_particle(t_run);
}

void trackall() {
  Trackall& s = trackall_state;
  Contrl& c = contrl;
  Input& in = input;
  Zdump& zd = zdump;
  Vector& v = vector;

  // The division of the store for this run: each process pushes and
  // measures its own block of columns.
  par_set_divided(run_divides(bunch.t_bunch_start));
  par_particle_slice(in.n_part);
  own_walk.valid = false;  // a store read afresh
  bool awaiting = par_mode() && !par_divided() && element_awaits_particle(bunch.t_bunch_start);
  // Secondaries (the serial program's alone) add columns behind the bunch
  // as read: the tallies then take room for the whole store.
  if (c.landfs) landf_start(c.l_secondary ? static_cast<int>(v.pvec.extent(2)) : in.n_part);
  if (par_mode()) {
    if (n_procs() > 1)
      say("(/,5X,'working on',I4,' cores ...',/)", n_procs());
    else
      say("(/,5X,'working ...',/)");
  }

  // Start.
  say("(1X,74('-'),/,' tracking of ',I8,' particles :',/,"
      "5X,'tracking will stop at             z = ',1P,G12.4,' m',/)",
      in.n_part, zd.zstop);
  if (c.l_spch_on) {
    say("(5X,'space charge forces are INCLUDED')");
    if (c.lspch3d)
      say("(5X,'3D FFT algorithm')");
    else if (c.lspch3dmg)
      say("(5X,'3D multi grid algorithm')");
    else if (c.l2d_3d)
      say("(5X,'automatic transition from cylindrical symmetric to 3D FFT algorithm')");
    else if (c.l2d_3dmg)
      say("(5X,'automatic transition from cylindrical symmetric to 3D multi grid algorithm')");
    else
      say("(5X,'cylindrical symmetric algorithm')");
    if (c.linert && !c.l_melange) say("(5X,'correction for rest frame motion is applied')");
    if (c.lmirror) say("(5X,'mirror charges at the cathode are taken into account')");
    if (c.l_mirror_3d && c.l_emission) {
      say("(/,5X,'WARNING: no mirror charges with a 3D solver during emission: start on the ring grid with L2D_3D "
          "or L2D_3DMG',/)");
      in.n_warn += 1;
    }
  }

  in.n_step = in.n_step_chk = in.n_check_skip = 0;
  s.cx = emitt.xmean(0);
  s.cy = emitt.ymean(0);
  s.cr = std::sqrt(s.cx * s.cx + s.cy * s.cy);
  s.cz = zd.z_cathode;
  double t0 = bunch.t_bunch_start;
  v.t_run = v.t_start = t0;
  spch.cez = 0;
  s.cacc = 0;
  double cez_max = 0;  // largest cathode field magnitude seen

  if (c.lefield)
    getem(s.cx, s.cy, s.cz, s.cd(1), s.cd(2), s.cacc, s.cd(3), s.cd(4), s.cd(5), v.t_run, s.j_cav);

  init_step_limits(s.cacc, konstanten.table(in.n_part > 0 ? v.ivec(2, 0) : 1, 1));
  if (c.l_spch_on)
    ini_set_scale();
  else
    in.h_step = in.h_max;

  int snap_steps = 0;  // steps since the last periodic snapshot
  int snap_number = 1;
  bool r = true;       // no moments calculated at this position yet

  for (int i = 1; i <= zd.n_check; ++i) {
    zd.i_check_screen = zd.dump_index(i);
    zd.z_check = zd.z_dump(i);

    // Already behind the bunch?
    bool p;
    if (!c.reverse_output) {
      if (c.local_emit) {
        p = bunch.z_head >= zd.z_check;
      } else {
        p = emitt.zmean(0) >= zd.z_check - zd.dump_tol;
        if (p && zd.dump_kind(i) == 3.0) zd.dump_kind(i) = 1.0;
      }
    } else {
      p = c.local_emit ? zd.z_check >= bunch.z_head : zd.z_check - zd.dump_tol >= emitt.zmean(0);
    }
    if (p) in.n_check_skip += 1;

    if (!p) zd.z_prev_check = zd.z_check;
    const bool at_zstop = zd.z_dump(i) == zd.zstop;
    while (!p) {
      // One time step.  A run that waited for an element's first particle
      // with every process on the whole bunch divides once it has met it:
      // the stores are all the same then.
      if (awaiting && !element_awaits_particle(v.t_run)) {
        awaiting = false;
        par_set_divided(run_divides(v.t_run));
        par_particle_slice(in.n_part);
      }
      c.l_loc_all = true;
      c.l_q_change = false;
      in.probe_index = in.n_probe;
      in.n_step_chk += 1;
      v.t_run = t0;
      set_h();
      if (c.l_spch_on)
        set_scale();
      else
        in.h_step = in.h_max;
      const bool w = c.l_emission;
      c.l_emission = c.l_sec_waiting = c.l_clean = false;
      s.h_old = checkpoint_step(in.h_step, zd.z_check, emitt.zmean(0), bunch.z_tail, emitt.beta_mean,
                                c.local_emit, w, zd.i_check_screen);
      in.n_step += 1;
      rel_dist.dist = nullptr;

      if (c.l_spch_on) {
        // The bunch centre as a pseudo-particle: its stage positions centre
        // the space-charge field of this step.
        v.yvec(1) = emitt.xmean(0);
        v.yvec(2) = emitt.ymean(0);
        v.yvec(3) = emitt.zmean(0);
        v.yvec(4) = emitt.pxmean(0);
        v.yvec(5) = emitt.pymean(0);
        v.yvec(6) = emitt.gam_mean * emitt.beta_mean;
        v.yvec(7) = v.t_run;
        v.yvec(8) = v.pvec(8, 0);
        v.yvec(9) = emitt.gam_mean;
        v.iyvec(1) = -1;
        v.iyvec(2) = v.ivec(2, 0);
        v.iyvec(3) = 1;
        v.iyvec(4) = v.iyvec(5) = 1;
        push(s.h_old);
      }

      particle_loop(t0, s.h_old);  // its flags are or-ed over the processes at its end

      t0 += s.h_old;
      v.t_run = t0;

      if (c.l_spch_on && (c.l_emission || c.cathodes)) {
        v.iyvec(3) = 1;
        v.iyvec(4) = v.iyvec(5) = 0;
        if (c.lspch3d || c.lspch3dmg) {
          std::array<double, 6> f{};
          scgridinterpolate(s.cx, s.cy, s.cz - emitt.zmean(0), f);
          spch.cez = f[2];
        } else {
          getsp_ch(s.cz - emitt.zmean(0), s.cr, s.cd(1), s.cd(2), spch.cez, s.cd(3), s.cd(4), s.cd(5));
        }
        if (s.j_cav != 0)
          getem(s.cx, s.cy, s.cz, s.cd(1), s.cd(2), s.cacc, s.cd(3), s.cd(4), s.cd(5), v.t_run,
                s.j_cav);
        if (c.cathodes) {
          cez_max = std::max(cez_max, std::abs(spch.cez));
          if (!c.l_emission && cez_max != 0 &&
              std::abs(static_cast<float>(spch.cez / cez_max)) < 0.001f)
            c.cathodes = false;
          row(unit_cathode, "Error writing cathode field data", filenames.cathode_file, "(1P,7E12.4,L3)",
              emitt.zmean(0), v.t_run, spch.cez, s.cacc, emitt.qsum(0),
              grid.z_back, grid.z_front, c.l_emission);
        }
      }
      if (cavity.l_time_dep) scale_cavity_field(s.h_old);
      if (c.l_fields) {
        s.amps.resize(static_cast<std::size_t>(std::max(cavity.n_cav, 0)));
        // "MAXE" is in MV/m; a plasma cavity keeps its wake amplitude in V/m.
        for (int j = 1; j <= cavity.n_cav; ++j)
          s.amps[j - 1] = cavity.maxe(j) * (cavity.l_plasma(j) ? 1e-6 : 1.0) * cavity.time_factor(j);
        row(unit_fields, "Error writing cavity field data", filenames.fields_file, fnames.fmt_fields,
            emitt.zmean(0), v.t_run, s.amps);
      }

      beam_monitor();
      if (c.densitys) density_monitor();
      if (c.l_debunch) par_check_debunch();
      if (c.l_clean) clean_stack();

      if (c.t_phases && in.n_step <= in.step_max) {
        if (++snap_steps == in.step_width) {
          snap_steps = 0;
          if (c.emits) emittance_monitor(true, 2);
          snapshot(snapshot_code(snap_number), true);
          snap_number += 1;
        }
      }

      // Checkpoint reached?
      if (!c.reverse_output) {
        if (!c.local_emit) {
          p = emitt.zmean(0) >= zd.z_check - (at_zstop ? 1e-6 : zd.dump_tol);
        } else if (c.l_loc_all) {
          if (zd.i_check_screen == 0) recalc_z();
          p = true;
        }
      } else {
        if (!c.local_emit) {
          p = zd.z_check - (at_zstop ? 1e-6 : zd.dump_tol) >= emitt.zmean(0);
        } else if (c.l_loc_all) {
          recalc_z();
          p = true;
        }
      }

      if (in.n_step == in.max_step) {
        say("(/,10X,'Calculation exceeds max number of time steps',/,10X,'Program stops')");
        c.l_quit = true;
      }
      if (c.l_quit) {
        say("(/,10X,'Interrupt')");
        p = true;
        zd.dump_kind(i) = 2.0;
      }
      r = true;
    }

    // Checkpoint actions.  A figure of merit that reads the densities keeps
    // them current at every checkpoint while their table is off (the monitor
    // then writes no row; in a window it hands them to update_scan itself).
    const bool dens_fom = r && scan_mod.l_fom_dens && !c.densitys;
    if (c.emits && r) {
      emittance_monitor(true, 2);
      r = false;
    }
    if (scanning.l_zwindow && r) {
      emittance_monitor(false, 2);
      if (dens_fom)
        density_monitor();
      else
        update_scan();
      r = false;
    } else if (dens_fom) {
      density_monitor();
    }
    const double kind = zd.dump_kind(i);
    if (c.phases && kind == 2.0) {
      if (!c.emits) emittance_monitor(false, 2);
      snapshot(position_code(c.local_emit ? zd.z_prev_check : emitt.zmean(1)), false);
    }
    if (c.landfs && kind == 2.0) {
      landf_take();
      row(unit_landf, "Error writing Lost and Found data", filenames.landf_file, "(1P,6E12.4)", emitt.zmean(0),
          static_cast<double>(emitt.n_emit), emitt.qsum(0), zd.n_lost_lf, zd.e_lost_lf * static_cast<double>(0.001f),
          zd.e_load_lf * static_cast<double>(0.001f));
      zd.n_lost_lf = zd.e_lost_lf = zd.e_load_lf = 0;
    }
    if (kind == 3.0) {
      wake_kick(s.i);
      if (wakefield.wk_screen(s.i)) {
        // The snapshot is named by the bunch's position, as at a phase-space
        // checkpoint: the moments are taken first when no table row did.
        if (!c.emits) emittance_monitor(false, 2);
        snapshot(position_code(c.local_emit ? zd.z_prev_check : emitt.zmean(1)), false);
      }
    }
    if (c.l_quit) break;
  }

  if (c.landfs) landf_finish();
  // The division holds on for the run's summary (end_run_division).
  scan.t_abs = v.t_run;
  scan.t_flight = v.t_run - v.t_start;
  scan.t_total = input.toff + (v.t_run - v.t_start);
}

void end_run_division() {
  par_set_divided(false);
  par_particle_slice(input.n_part);
}

namespace {
// The weighted sums of the mean time at the local-emittance plane, chunk by
// chunk of the store.
struct PlaneSums {
  ChunkSums<2> sums;
};
VORIX_BLOCK(PlaneSums, plane_sums)
}  // namespace

void recalc_z() {
  Vector& v = vector;
  const auto at_plane = [&v](int k) { return v.ivec(3, k) >= 0 && v.ivec(6, k) != 0; };
  const int first = own_first(), last = own_last(input.n_part);
  ChunkSums<2>& sums = plane_sums.sums;
  sums.start(input.n_part);
  for (int k = first; k <= last; ++k) {
    if (!at_plane(k)) continue;
    const double bz = v.pvec_loc(6, k) / v.pvec_loc(8, k);
    sums.add(k, {v.pvec(8, k) * bz, v.pvec(8, k) * bz * v.pvec_loc(7, k)});
  }
  const auto [s1, s2] = sums.total();
  if (s1 == 0) return;
  const double tm = s2 / s1;
  for (int k = first; k <= last; ++k) {
    if (!at_plane(k)) continue;
    const double bz = v.pvec_loc(6, k) / v.pvec_loc(8, k);
    v.pvec_loc(3, k) = zdump.z_check - (v.pvec_loc(7, k) - tm) * c_light_ns * bz;
  }
}

}  // namespace vorix
