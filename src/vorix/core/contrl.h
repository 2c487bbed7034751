// Block `contrl`: the logical switches of the deck and the run-state flags.
// Members in storage order; a member named after a deck keyword holds that
// keyword ("TRACK_ALL" is track_all), the l_... members are run values.
// Program start is false everywhere; the deck defaults and the per-pass
// presets are put in place by set_defaults (deck/defaults.h).
#pragma once

#include "vorix/core/state.h"

namespace vorix {

struct Contrl {
  bool emits = false;             // "EMITS" emittance tables
  bool c_emits = false;           // "C_EMITS" core-emittance tables
  bool c99_emits = false;         // "C99_EMITS" 99 % emittance tables
  bool l_core_emit = false;       // core-emittance sums needed
  bool l_emit2 = false;           // the second set of emittance tables is written
  int phase_mode = 0;             // cavity phasing: 0 none, 1 auto-phasing, 2 phase scan, 3 both
  int melange = 0;                // "MELANGE" cylindrical space-charge option
  bool phases = false;            // "PHASES" phase-space snapshots
  bool t_phases = false;          // "T_PHASES" snapshots every "STEP_WIDTH" steps
  bool tracks = false;            // "TRACKS" tracked-particle table
  bool refs = false;              // "REFS" reference-particle table
  bool larmors = false;           // "LARMORS" Larmor-frame tables
  bool l_larmor = false;          // the Larmor angle is integrated
  bool densitys = false;          // "DENSITYS" density monitor
  bool landfs = false;            // "LANDFS" lost-and-found table
  bool l_log = false;             // the log is written
  bool tr_emits = false;          // "TR_EMITS" trace-space emittance tables
  bool l_tr_emit = false;         // trace-space emittance sums needed
  bool l_fields = false;          // the cavity field table is written
  bool sigmas = false;            // "SIGMAS" sigma-matrix table
  bool phis = false;              // "PHIS" phase rows of the reference particle
  bool tchecks = false;           // "TCHECKS" time-check table
  bool cathodes = false;          // "CATHODES" cathode table
  bool loop = false;              // "LOOP" the group just read asks for repeated passes
  bool l_loop = false;            // repeated passes requested
  bool track_all = false;         // "TRACK_ALL" track the bunch
  bool track_on_axis = false;     // "TRACK_ON_AXIS" reference particle only on the axis
  bool phase_scan = false;        // "PHASE_SCAN" write the phase-scan table
  bool auto_phase = false;        // "AUTO_PHASE" phase the cavities for the largest gain
  bool lscan = false;             // "LSCAN" parameter scan
  bool lspch = false;             // "LSPCH" cylindrical space charge
  bool l_spch_on = false;         // space charge active in the current tracking
  bool lmagnetized = false;       // "LMAGNETIZED" magnetised-beam emittance
  bool lmodule = false;           // "LMODULE" element modules
  bool lerror = false;            // "LERROR" error study
  bool errors = false;            // "ERRORS" error table
  bool lapert = false;            // "LAPERT" apertures
  bool lfem = false;              // "LFEM" finite-element cavity fields
  bool lefield = false;           // "LEFIELD" cavities
  bool lbfield = false;           // "LBFIELD" solenoids
  bool lana = false;              // "LANA" analytic 3D space-charge field
  bool lgauss = false;            // "LGAUSS" Gaussian 3D space-charge field
  bool l_few_part = false;        // fewer than 5 particles counted: the space-charge field is zero
  bool l_emission = false;        // particles are still waiting at the cathode
  bool l_sec_waiting = false;     // delayed secondary electrons are still waiting
  bool l_new_field = false;       // compute the space-charge field anew at the next step
  bool l_scan_first = false;      // scan-table switch of the output files
  bool l_scan_end = false;        // scan-table switch of the output files
  bool lproject_emit = false;     // "LPROJECT_EMIT" emittance option
  bool lsub_rot = false;          // "LSUB_ROT" emittance option
  bool l_quit = false;            // quit flag: tracking ends at the next checkpoint
  bool lmirror = false;           // "LMIRROR" mirror charges at the cathode
  bool l_mirror_3d = false;       // "LMIRROR" was set for a 3D solver from the start, which takes no mirror charges
  bool lquad = false;             // "LQUAD" quadrupoles
  bool linert = false;            // "LINERT" cylindrical space-charge option
  bool check_ref_part = false;    // "CHECK_REF_PART" a lost reference particle ends the run
  bool l_q_change = false;        // a charge change is pending for the field rescaling
  bool lmonitor = false;          // "LMONITOR" monitor switch
  bool l_loc_all = false;         // every active particle crossed the local-emittance plane
  bool lspch3d = false;           // "LSPCH3D" 3D FFT space charge
  bool lspch3dmg = false;         // "LSPCH3DMG" 3D multigrid space charge
  bool l2d_3d = false;            // "L2D_3D" transition to the FFT solver
  bool l_did_2d_3d = false;       // the transition to the FFT solver took place in this scan step
  bool l2d_3dmg = false;          // "L2D_3DMG" transition to the multigrid solver
  bool l_did_2d_3dmg = false;     // the transition to the multigrid solver took place
  bool l_trans_prep = false;      // the transition is prepared
  bool l_transition = false;      // the transition is under way
  bool l_zmin_auto = false;       // "Z_MIN" was left at its default
  bool l_zcath_auto = false;      // "Z_CATHODE" was left at its default
  bool l_cathode_flag = false;    // cathode state of the particle file
  bool l_cathode_start = false;   // the bunch starts at the cathode: the nodes behind its tail hold the cathode-plane field
  bool lsub_cor = false;          // "LSUB_COR" emittance option
  bool local_emit = false;        // "LOCAL_EMIT" local-plane emittances
  bool high_res = false;          // "HIGH_RES" 20-digit particle rows
  bool binary = false;            // "BINARY" particle rows as unformatted records
  bool l_debunch = false;         // debunch check on
  bool l_rm_back = false;         // "L_RM_BACK" backward-particle option
  bool lsub_coup = false;         // "LSUB_COUP" emittance option
  bool l_rot_ang = false;         // rotated sub-ensemble emittances
  bool lsub_larmor = false;       // "LSUB_LARMOR" emittance option
  bool l_merge = false;           // merge columns are given
  bool l_random_used = false;     // the random generator was started in this program run
  bool ldipole = false;           // "LDIPOLE" dipoles
  bool l_secondary = false;       // secondary emission active
  bool l_schottky = false;        // Schottky charge growth active
  bool lextend = false;           // "LEXTEND" scan and error-study option
  bool suppress_output = false;   // "SUPPRESS_OUTPUT" error study without log and tables
  bool lclean_stack = false;      // "LCLEAN_STACK" stack cleaning
  bool l_clean = false;           // stack cleaning requested
  bool reverse_output = false;    // "REVERSE_OUTPUT" checkpoints in descending order
  bool all_probe = false;         // "ALL_PROBE" output option
  bool l_curved_cathode = false;  // "L_CURVED_CATHODE" curved cathode
  bool l_mesh_warned = false;     // the field-map mesh warning has been printed
  bool l_cross = false;           // crossover bookkeeping active
  bool l_sub_emit = false;        // sub-ensemble emittances computed
  bool sub_emits = false;         // "SUB_EMITS" sub-ensemble emittance tables
  bool log_error = false;         // "LOG_ERROR" error-study log
  bool llaser = false;            // "LLASER" lasers
  bool lwake = false;             // "LWAKE" wakes
  bool l_melange = false;         // "MELANGE" > 1 forced "LINERT"
  bool ldiscard = false;          // "LDISCARD" output option
  bool l_taper_up = false;        // plasma-lens taper upstream ("P_TAPER_U") given
  bool l_taper_down = false;      // plasma-lens taper downstream ("P_TAPER_D") given
};
VORIX_BLOCK(Contrl, contrl)

}  // namespace vorix
