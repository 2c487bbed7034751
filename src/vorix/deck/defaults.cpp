/*
 * Brings the run state back to its starting point before the deck is read. Keyword defaults go in
 * first, then fixed presets for run values. Many presets exist because later steps only raise a
 * flag, such as l_core_emit in derived_switches; without the reset, a pass would inherit it from
 * the one before.
 */
#include "vorix/deck/defaults.h"

#include "vorix/core/c_aperture.h"
#include "vorix/core/cavity.h"
#include "vorix/core/cavity3d.h"
#include "vorix/core/contrl.h"
#include "vorix/core/dipole.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/laser.h"
#include "vorix/core/quad.h"
#include "vorix/core/scanning.h"
#include "vorix/core/zdump.h"
#include "vorix/deck/keywords.h"

namespace vorix {

void set_defaults() {
  for (const DeckKeyword& k : keywords()) k.apply_default();

  // Step zones of the lasers: rebuilt by the element set-up of every pass.
  // The store of the zones starts one slot early and so also clears the
  // square-root Schottky coefficient, which the bunch preparation sets anew
  // whenever it is used.
  input.srt_q_schottky_part = 0;
  // laser_step_zones fills only as many zones as there are lasers with a step size; the rest keep
  // these zeros.
  input.h_min_save = 0;
  input.h_max_save = 0;
  input.h_zone.fill(0.0);
  input.n_loop = 0;
  input.n_real = 9;
  input.n_int = 5;

  contrl.l_core_emit = false;
  contrl.l_larmor = false;
  contrl.l_tr_emit = false;
  contrl.l_fields = false;
  contrl.l_spch_on = false;
  contrl.l_emission = false;
  contrl.l_cathode_start = false;
  contrl.l_quit = false;
  contrl.l_loc_all = false;
  contrl.l_did_2d_3d = false;
  contrl.l_did_2d_3dmg = false;
  contrl.l_trans_prep = false;
  contrl.l_transition = false;
  contrl.l_debunch = false;
  contrl.l_rot_ang = false;
  contrl.l_merge = false;
  contrl.l_secondary = false;
  contrl.l_mesh_warned = false;
  contrl.l_cross = false;
  contrl.l_melange = false;
  contrl.l_taper_up = false;
  contrl.l_taper_down = false;

  zdump.name_origin = 0;
  zdump.dump_index.fill(0);
  zdump.i_check_screen = 0;

  c_aperture.se_switch.fill(false);
  c_aperture.se_field.fill(false);
  c_aperture.ap_rotated.fill(false);
  c_aperture.ap_reflect.fill(false);

  cavity.phi_offset.fill(0.0);
  cavity.z_shift.fill(0.0);
  // Factors start at 1 and offsets at 0, which leaves a field unchanged.
  cavity.time_factor.fill(1.0);
  cavity.amp_factor.fill(1.0);
  cavity.map_index(1) = 0;
  cavity.l_kick.fill(false);
  cavity.l_rot.fill(false);
  cavity.l_fill.fill(false);
  cavity.l_decay.fill(false);
  cavity.l_time_dep = false;
  cavity.l_beam_load = false;
  cavity.l_plasma.fill(false);
  // Tables are the normal case; cavities() clears the flag for kinds that read none.
  cavity.l_table.fill(true);
  cavity.l_a0_map.fill(false);
  cavity.l_plasma_lens.fill(false);

  quad.q_rot.fill(false);
  quad.q_mult.fill(false);
  dipole.d_pending.fill(false);
  // lasers() changes this only for a recognised window name, so 0 remains for no window.
  laser.l_win.fill(0);
  grid.n_merge = 0;
  scanning.l_optimize = false;
  scanning.l_zwindow = false;
  cavity3d.m_maf = 0;
}

}  // namespace vorix
