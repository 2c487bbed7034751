#include "vorix/run/status.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "fortio/format.h"
#include "vorix/core/bunch.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/state.h"
#include "vorix/core/zdump.h"
#include "vorix/fields/beam_loading.h"
#include "vorix/parallel/chunk_sums.h"
#include "vorix/parallel/step_events.h"
#include "vorix/parallel/step_message.h"
#include "vorix/parallel/parallel.h"
#include "vorix/parallel/screen.h"
#include "vorix/parallel/tracks.h"
#include "vorix/core/constants.h"
#include "vorix/core/store.h"
#include "vorix/spch/space_charge.h"

namespace vorix {
namespace {

void take_charge(double q) {
  emitt.dq_pending = -q;
  q_scale();
}

// The particle's charge leaves the bunch charge.
void remove_charge(double q) {
  LoopEvents& l = loop_events;
  if (l.defer)
    l.events.record(l.position, event_charge_lost, vector.iyvec(1), q);
  else
    take_charge(q);
  contrl.l_new_field = true;
  grid.l_bunch_changed = true;
}

struct LostAndFound {
  bool active = false;
  int n = 0;          // columns the sums are laid out for
  ChunkSums<3> sums;  // lost particles, their energy, the energy taken by beam loading
};
VORIX_BLOCK(LostAndFound, lost_and_found)

}  // namespace

void landf_start(int n) {
  LostAndFound& l = lost_and_found;
  l.n = n;
  l.sums.start(n);
  l.active = true;
}

void landf_add(int column, double lost, double e_lost, double e_load) {
  LostAndFound& l = lost_and_found;
  if (!l.active) {
    zdump.n_lost_lf += lost;
    zdump.e_lost_lf += e_lost;
    zdump.e_load_lf += e_load;
    return;
  }
  l.sums.add(column, {lost, e_lost, e_load});
}

void landf_take() {
  LostAndFound& l = lost_and_found;
  if (!l.active) return;
  const auto [lost, e_lost, e_load] = l.sums.total();
  zdump.n_lost_lf += lost;
  zdump.e_lost_lf += e_lost;
  zdump.e_load_lf += e_load;
  l.sums.start(l.n);
}

void landf_finish() {
  landf_take();
  lost_and_found.active = false;
}

void take_beam_energy(double de, double z) {
  LoopEvents& l = loop_events;
  if (!l.defer) {
    beam_load(de, z);
    return;
  }
  for_each_loaded_cavity(z, [&l, de](int i) { l.events.record(l.position, event_beam_load, i, de); });
}

void check_stat(int iflag) {
  auto& iy = vector.iyvec;
  auto& y = vector.yvec;
  const int s = iy(3);
  const bool p = probe_code(s);

  if (contrl.l_rm_back && s >= 0 && y(6) < 0) {
    iy(3) = p ? -86 : -85;
    remove_charge(y(8));
  } else {
    switch (iflag) {
      case 0:
      case 1:
        return;
      case 2:  // lost on an aperture wall
        iy(3) = s <= 5 ? s - 20 : (p ? -22 : -21);
        landf_add(iy(1), 1, (y(9) - 1) * konstanten.table(iy(2), 3) * std::abs(y(8)), 0);
        remove_charge(y(8));
        break;
      case 3:  // below "Z_MIN"
        iy(3) = s >= 0 && s <= 33 && s % 3 == 0 ? -90 : -89;
        remove_charge(y(8));
        break;
      case 4:
        iy(3) = -95;
        return;
      case 5:
        iy(3) = -94;
        return;
      default:
        break;
    }
  }

  if (iy(1) == 0 && iy(3) < -7) {
    input.n_warn += 1;
    if (is_master())
      fortio::write(stdout, "(/,5X,A45,1P,G12.4,' m',/)", "WARNING: Lost reference particle at  z = ",
                    y(3));
  }

  // A particle that leaves during a step gives the local-plane emittance the
  // values it had at the start of the step.
  if (contrl.local_emit) {
    const int k = iy(1);
    auto& v = vector;
    for (int i = 1; i <= 7; ++i) v.pvec_loc(i, k) = v.pvec(i, k);
    v.pvec_loc(8, k) = v.pvec(9, k);
  }
}

namespace {

// Makes the particle of column k passive when it has drifted farther than
// the debunch limit from the bunch centre (active particles only); true then,
// with its charge in q.
bool debunched(int k, double& q) {
  auto& v = vector;
  const int s = v.ivec(3, k);
  if (s < 2 || !(std::abs(v.pvec(3, k) - emitt.zmean(0)) > bunch.debunch_limit)) return false;
  v.ivec(3, k) = probe_code(s) ? 0 : 1;
  q = v.pvec(8, k);
  return true;
}

// The charges of the particles this process debunched in one step, then
// those of every process.
struct DebunchList {
  std::vector<double> q;
};
VORIX_BLOCK(DebunchList, debunch_list)

}  // namespace

void check_debunch() {
  if (contrl.l_emission) return;
  double q = 0;
  for (int k = 0; k < input.n_part; ++k)
    if (debunched(k, q)) remove_charge(q);
}

void par_check_debunch() {
  if (!par_divided()) {
    check_debunch();
    return;
  }
  if (contrl.l_emission) return;
  // Each process tests its own columns; the charges of all processes, in
  // rank order and so in column order, then leave the bunch on every
  // process in the order the one-process check removes them.
  std::vector<double>& list = debunch_list.q;
  if (list.size() < static_cast<std::size_t>(input.n_part)) list.resize(static_cast<std::size_t>(input.n_part));
  int n = 0;
  double q = 0;
  for (int k = own_first(); k <= own_last(input.n_part); ++k)
    if (debunched(k, q)) list[static_cast<std::size_t>(n++)] = q;
  const int total = par_allgather_r8_1d(n, list.data());
  for (int i = 0; i < total; ++i) take_charge(list[static_cast<std::size_t>(i)]);
  if (total > 0) {
    contrl.l_new_field = true;
    grid.l_bunch_changed = true;
  }
}

void defer_losses(bool on) {
  if (on) loop_events.events.clear();
  loop_events.defer = on;
}

void set_walk_position(int position) { loop_events.position = position; }

void apply_losses() {
  // One message carries the run-state flags the loop set, the chunk sums of
  // the moments, its events and the probe records.
  LoopEvents& l = loop_events;
  l.message.begin();
  par_put_flags(l.message);
  summing_put(l.message);
  l.events.put(l.message);
  par_tracks_put(l.message);
  l.message.exchange();
  par_take_flags(l.message);
  summing_take(l.message);
  for (const StepEvent& e : l.events.take(l.message)) {
    if (e.kind == event_charge_lost) take_charge(e.value);
    if (e.kind == event_grid_warning) say_list("WARNING: particle outside grid");
    if (e.kind == event_beam_load) load_cavity(e.column, e.value);
  }
  par_tracks_write(l.message);
  loop_events.events.clear();
}

}  // namespace vorix
