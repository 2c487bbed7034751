/*
 * Makes the values read from the deck consistent and sets up the space-charge grids they ask for.
 * complete_deck is the entry: it checks the output-point limit, fills in automatic positions,
 * settles the step limits and then runs derived_switches and space_charge. The latter settles
 * which field model stands and hands over to cylindrical_grid, fft_grid or multigrid; a change
 * from 2D to 3D within a run needs the cylindrical grid and a 3D grid. All results go into shared
 * blocks such as contrl, grid and spch3d. Values that can be repaired are reset, often with a
 * warning counted in n_warn; others end the run.
 */
#include "vorix/deck/completion.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <string>

#include "fortio/format.h"
#include "vorix/core/bunch.h"
#include "vorix/core/contrl.h"
#include "vorix/core/curve_cath.h"
#include "vorix/core/emitt.h"
#include "vorix/core/errpara.h"
#include "vorix/core/fnames.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/mg_fields.h"
#include "vorix/core/names.h"
#include "vorix/core/scanning.h"
#include "vorix/core/spch3d.h"
#include "vorix/core/temp_file.h"
#include "vorix/core/zdump.h"
#include "vorix/deck/alloc.h"
#include "vorix/deck/record_count.h"
#include "vorix/parallel/parallel.h"
#include "vorix/parallel/screen.h"
#include "vorix/core/stop.h"
#include "vorix/core/numutil.h"
#include "vorix/core/constants.h"
#include "vorix/spch/curved_cathode.h"

namespace vorix {

// Saved switch of the deck completion: true until the first pass has run.
struct DeckFirst {
  // Guards the reset of mg_state in complete_deck, so later passes keep the multigrid state they
  // find.
  bool first = true;
};
VORIX_BLOCK(DeckFirst, deck_first)

namespace {

// n_check and zphase are each compared with this limit; exactly 4050 still passes.
constexpr int m_zlist = 4050;  // evenly spaced output points
// Compared with == in complete_deck, so only exactly this number counts as "not given" for z_min
// and z_cathode.
constexpr double unset_z = 1.0e15;


// Steps are numbered because later ones build on earlier ones: c99_emits raises c_emits, which in
// turn raises emits and l_core_emit, and step 8 then takes most monitors back when only the axis
// is tracked.
void derived_switches() {
  Contrl& c = contrl;
  // 1
  if (bunch.debunch > 0) c.l_debunch = true;
  if (c.larmors) c.l_larmor = true;
  // 2: snapshots every "STEP_WIDTH" steps exclude the local-plane emittances.
  if (c.t_phases) {
    // Clearing local_emit here, ahead of step 4, also keeps lproject_emit from being switched off
    // for an option that no longer applies.
    if (c.local_emit) {
      say("(/,5X,'WARNING: Options Local_emit and T_PhaseS are incompatible,',/,5X,'Local_emit set to False',/)");
      input.n_warn += 1;
      c.local_emit = false;
    }
    if (input.step_max > input.max_step) input.max_step = input.step_max;
  }
  // 3
  if (c.lsub_coup && emitt.rot_ang != 0) c.l_rot_ang = true;
  // Overrides the test just above: a nonzero rot_ang may have raised l_rot_ang, so both the flag
  // and the angle are taken back.
  if (c.lsub_larmor) {
    c.lsub_coup = true;
    c.l_larmor = true;
    c.l_rot_ang = false;
    emitt.rot_ang = 0;
  }
  // 4
  if (c.lsub_rot) c.lmagnetized = true;
  if (c.lsub_cor) {
    c.emits = true;
    c.l_emit2 = true;
  }
  if (c.local_emit) c.lproject_emit = false;
  // 5
  if (c.c99_emits) c.c_emits = true;
  if (c.c_emits) {
    c.emits = true;
    c.l_core_emit = true;
  }
  if (c.tr_emits) {
    c.emits = true;
    c.l_tr_emit = true;
  }
  // 6
  if (c.sub_emits) {
    // Equal ends make the next test fail, so sub_emits discards a cross range from the deck and
    // leaves l_cross alone. Without sub_emits, a range with different ends turns on l_cross and
    // the same emittance switches.
    input.cross_start = input.cross_end;
    c.emits = true;
    c.l_sub_emit = true;
  }
  if (input.cross_start != input.cross_end) {
    c.l_cross = true;
    c.sub_emits = true;
    c.emits = true;
    c.l_sub_emit = true;
  }
  // 7
  c.phase_mode = c.auto_phase ? 1 : 0;
  // A phase scan counts only outside a parameter scan: 2 on its own, 3 together with auto_phase.
  // With lscan the mode stays at 0 or 1.
  if (c.phase_scan && !c.lscan) c.phase_mode = c.auto_phase ? 3 : 2;
  // 8: tracking on the axis only writes the reference table.
  if (c.track_on_axis) c.track_all = false;
  // Has to follow steps 4 to 6, which would otherwise raise emits again after it is cleared here.
  if (!c.track_all) {
    c.emits = c.c_emits = c.l_emit2 = c.tr_emits = false;
    c.densitys = c.sigmas = c.phases = c.landfs = c.t_phases = c.tracks = false;
    if (!c.lerror) c.refs = true;
    c.tchecks = c.cathodes = c.larmors = c.l_cross = false;
  }
  if (c.t_phases) c.phases = false;
  // 9
  if (c.lscan) {
    c.l_scan_first = true;
    if (scanning.l_min) scanning.l_max = false;
    if (scanning.l_min || scanning.l_max) scanning.l_zwindow = true;
    // Precedence is o_min, then o_max, then o_match. With all three given, this line leaves only
    // o_min, so the next line finds o_max false and cannot clear o_min.
    if (scanning.o_min) scanning.o_max = scanning.o_match = false;
    if (scanning.o_max) scanning.o_min = scanning.o_match = false;
    if (scanning.o_min || scanning.o_max || scanning.o_match) scanning.l_optimize = true;
  } else {
    c.l_scan_first = false;
    c.l_scan_end = false;
  }
  // The density spheres need a radius: their volumes divide the charge.
  if (c.densitys && !(input.s_rad > 0)) {
    // The negated comparison also catches a NaN radius, which a plain test for s_rad <= 0 would
    // let through.
    say("(/,10X,'Error: S_RAD = ',1P,G12.4,' must be positive for the density monitor (DENSITYS)',/,10X,'Program stops',/)",
        input.s_rad);
    exit_prog();
  }
  // The Gaussian of the error study is cut at "ERR_CUTOFF" standard
  // deviations: a cut that is not positive admits no deviate.
  if (c.lerror && !(errpara.err_cutoff > 0)) {
    say("(/,10X,'Error: ERR_CUTOFF = ',1P,G12.4,' must be positive for the error study (LERROR)',/,10X,"
        "'Program stops',/)",
        errpara.err_cutoff);
    exit_prog();
  }
  // 10
  fnames.fmt_part = c.high_res ? "(1P,8E20.12,2I4)" : "(1P,8E12.4,2I4)";
  fnames.fmt_row9 = c.high_res ? "(1P,9E20.12)" : "(1P,9E12.4)";
  // Pads both formats with blanks to a fixed 20 characters; the longest has 16, so nothing is cut.
  fnames.fmt_part.resize(20, ' ');
  fnames.fmt_row9.resize(20, ' ');
}

// The merge columns of the cylindrical grid: "MERGE_i" = (first cell, last
// cell, cells per group) becomes (first cell, cells per group, groups - 1).
void merge_columns() {
  const fortio::FixedArray<int, 1, 3>* cols[10] = {
      &merge_plot.merge_1, &merge_plot.merge_2, &merge_plot.merge_3, &merge_plot.merge_4,
      &merge_plot.merge_5, &merge_plot.merge_6, &merge_plot.merge_7, &merge_plot.merge_8,
      &merge_plot.merge_9, &merge_plot.merge_10};
  // Counts the columns with a nonzero group size, but the loop below reads the first n_merge
  // columns. Given columns must therefore stand without gaps: with only merge_1 and merge_3 set,
  // n_merge is 2, merge_2 has m = 0 and the run stops.
  grid.n_merge = 0;
  for (const auto* col : cols)
    if ((*col)(3) != 0) grid.n_merge += 1;
  contrl.l_merge = grid.n_merge > 0;
  for (int i = 1; i <= grid.n_merge; ++i) {
    const int a = (*cols[i - 1])(1), b = (*cols[i - 1])(2), m = (*cols[i - 1])(3);
    const long long span = static_cast<long long>(b) - a + 1;  // cells of the column
    // The zero test must come first, since span % m would otherwise divide by zero.
    if (m == 0 || span % m != 0 || a < 1 || b > grid.nlong_in) {
      say_list(" Error in the definition of Merge arrays");
      exit_prog();
    }
    // Example: (3, 10, 4) covers 8 cells, which make 2 groups of 4, and is stored as (3, 4, 1).
    grid.merge_tab(1, i) = a;
    grid.merge_tab(2, i) = m;
    grid.merge_tab(3, i) = static_cast<int>(span / m - 1);
  }
}

// Settles the linert and melange options, checks the grid size before anything is allocated, and
// sets np_caco on both branches before alloc(8). A melange above 1 forces linert on, while linert
// with melange 0 is dropped with a warning.
void cylindrical_grid() {
  Contrl& c = contrl;
  if (c.linert && c.melange == 0) {
    say("(/,5X,'WARNING: The option Linert is not supported in this version')");
    input.n_warn += 1;
    c.linert = false;
  } else if (c.melange > 1) {
    c.l_melange = true;
    c.linert = true;
  }
  if (grid.nrad <= 0 || grid.nlong_in <= 0) {
    say_list(" ERROR: One grid parameter is zero");
    say_list(" Program stops");
    exit_prog();
  }
  alloc(9);
  alloc(10);
  merge_columns();
  if (c.l_curved_cathode) {
    if (grid.r_zero == 0) {
      say_list(" Error: R_zero = 0.0");
      exit_prog();
    }
    get_size(trimmed(grid.cathode_contour), curve_cath.np_caco);
  } else {
    curve_cath.np_caco = 0;
  }
  alloc(8);
  if (c.l_curved_cathode) {
    say("(1X,74('-'))");
    say("(' Curved Cathode:',/)");
    ini_curvcath();
  }
}

// A count of grid points or nodes.  A grid whose count does not fit the
// program's integers cannot be allocated: the run ends as it does for an
// array beyond memory.
using wide = __int128;
// The 128-bit argument lets callers multiply three axis counts without overflow before the limit
// is tested; the cast is then exact.
int grid_count(wide n) {
  if (n > std::numeric_limits<int>::max()) throw std::bad_alloc();
  return static_cast<int>(n);
}

// Oversize (empty cells on each side) of one axis of a 3D grid.
void oversize(int& n0, int nf, const char* name) {
  if (n0 <= 0) {
    n0 = 1;
    say(std::string("(/,5X,'WARNING: Reset to minimum oversize: ") + name + " = 1')");
    input.n_warn += 1;
  }
  // At least 2 cells must remain between the margins. With nf = 8 and n0 = 4 none would remain, so
  // n0 becomes (8 - 2) / 2 = 3. The factor 2LL keeps a huge n0 from overflowing.
  if (nf - 2LL * n0 < 2) {
    n0 = (nf - 2) / 2;
    say(std::string("(/,5X,'WARNING: Reset to maximum possible oversize: ") + name + " = ',I5,/)", n0);
    input.n_warn += 1;
  }
}

// Without l2d_3d the run uses the 3D grid alone, so the mirror option moves to l_mirror_3d and the
// cylindrical flags are cleared. With l2d_3d cylindrical_grid has already run and those flags must
// stay.
void fft_grid() {
  Contrl& c = contrl;
  if (!c.l2d_3d) {
    c.l_mirror_3d = c.lmirror;
    c.linert = c.lmirror = false;
  }
  // The members are references, so a reset of cells or margins lands directly in spch3d.
  struct Axis {
    int& nf;
    int& n0;
    const char* cells;
    const char* over;
  } axes[3] = {{spch3d.nxf, spch3d.nx0, "transverse x", "Nx0"},
               {spch3d.nyf, spch3d.ny0, "transverse y", "Ny0"},
               {spch3d.nzf, spch3d.nz0, "longitudinal", "Nz0"}};
  for (Axis& a : axes) {
    // Must precede oversize, whose upper limit depends on the final cell number. A number below 4
    // is raised to 4 without a warning, because fft_cell_number then returns false.
    if (fft_cell_number(a.nf)) {
      say(std::string("(/,5X,'WARNING: Reset ") + a.cells + " grid cell number to: ',I5)", a.nf);
      input.n_warn += 1;
    }
    oversize(a.n0, a.nf, a.over);
  }
  // Each axis is doubled. The largest cell number fft_cell_number can return, 2^30, doubles to
  // 2^31, which no longer fits an int, and grid_count throws.
  spch3d.nx2 = grid_count(2 * wide(spch3d.nxf));
  spch3d.ny2 = grid_count(2 * wide(spch3d.nyf));
  spch3d.nz2 = grid_count(2 * wide(spch3d.nzf));
  if (c.l2d_3d) {
    alloc(15);
    c.l_trans_prep = true;
    c.l_transition = false;
  } else {
    alloc(12);
  }
  alloc(13);
}

// Counterpart of fft_grid that accepts cell numbers other than powers of two. The node counts are
// taken after the resets and before alloc(14).
void multigrid() {
  Contrl& c = contrl;
  if (!c.l2d_3dmg) {
    c.l_mirror_3d = c.lmirror;
    c.linert = c.lmirror = false;
  }
  struct Axis {
    int& nf;
    int& n0;
    const char* cells;
    const char* over;
  } axes[3] = {{spch3d.nxf, spch3d.nx0, "transverse x", "Nx0"},
               {spch3d.nyf, spch3d.ny0, "transverse y", "Ny0"},
               {spch3d.nzf, spch3d.nz0, "longitudinal", "Nz0"}};
  // The multigrid grid carries two outer lines below and at least one above
  // the field tables on each axis: 8 nodes at least.
  for (Axis& a : axes) {
    if (a.nf < 8) {
      a.nf = 8;
      say(std::string("(/,5X,'WARNING: Reset ") + a.cells + " grid cell number to: ',I5)", a.nf);
      input.n_warn += 1;
    }
    oversize(a.n0, a.nf, a.over);
  }
  MgFields& m = mg_fields;
  const wide nx = 2 * wide(spch3d.nxf) + 1, ny = 2 * wide(spch3d.nyf) + 1, nz = 2 * wide(spch3d.nzf) + 1;
  // With 8 cells on each axis there are 17 nodes per axis, hence 17 * 17 * 17 = 4913 nodes and 51
  // lines.
  m.n_mg_nodes = grid_count(nx * ny * nz);
  m.n_mg_lines = grid_count(nx + ny + nz);
  if (c.l2d_3dmg) {
    alloc(15);
    c.l_trans_prep = true;
    c.l_transition = false;
  } else {
    alloc(12);
  }
  alloc(14);
  for (auto* a : {&m.mg_work, &m.mg_inner, &m.mg_phi, &m.mg_rho, &m.mg_lines}) a->fill(0);
  // Faces: 0 Dirichlet ("D"), 1 open.
  const std::string* faces[6] = {&m.xlow_mg, &m.xupp_mg, &m.ylow_mg, &m.yupp_mg, &m.zlow_mg, &m.zupp_mg};
  int* codes[6] = {&m.bc_xlow, &m.bc_xupp, &m.bc_ylow, &m.bc_yupp, &m.bc_zlow, &m.bc_zupp};
  for (int i = 0; i < 6; ++i) *codes[i] = trimmed(upp(*faces[i])) == "D" ? 0 : 1;
  const std::string solver = trimmed(m.solver);
  if (solver == "MG") m.solver_code = 0;
  if (solver == "MGCG") m.solver_code = 1;
  if (solver == "CG") m.solver_code = 2;
  if (solver == "SOR") m.solver_code = 3;
  m.warned_unsolved = m.warned_tolerance = false;
}

// Reduces competing options to one model before any grid is built: lana beats lspch, a 2D to 3D
// change beats a pure 3D grid, and FFT beats multigrid. Example: lspch3d with l2d_3dmg loses
// lspch3d and gets the cylindrical grid plus the multigrid.
void space_charge() {
  Contrl& c = contrl;
  if (c.lana) c.lspch = false;
  c.l_mirror_3d = false;
  if (c.lspch && grid.exp_control <= 0) {
    say_list(" ERROR: Exp_control is zero");
    say_list(" Program stops");
    exit_prog();
  }
  if (grid.max_scale <= 0) grid.max_scale = 1.0e-8;
  if (c.l2d_3d || c.l2d_3dmg) c.lspch3d = c.lspch3dmg = false;
  if (c.lspch3d) c.lspch3dmg = false;
  if (c.l2d_3d) c.l2d_3dmg = false;
  if (!c.lspch && !c.lana) {
    say("(5X,'neglecting space charge forces ',/)");
    c.tchecks = false;
    c.cathodes = false;
    return;
  }
  if (c.lana) {
    if (c.lgauss)
      say("(5X,'space charge defocusing for a gaussian distribution',/)");
    else
      say("(5X,'space charge defocusing for a uniform distribution',/)");
  }
  if (!c.lspch) return;
  // For a 2D to 3D change both flags were cleared above, so this runs first and the 3D set-up
  // follows.
  if (!c.lspch3d && !c.lspch3dmg) cylindrical_grid();
  if (c.lspch3d || c.l2d_3d) {
    fft_grid();
  } else if (c.lspch3dmg || c.l2d_3dmg) {
    multigrid();
  }
}

}  // namespace

// The nearest power is found on the logarithm, so the border between 32 and 64 is not 48: 45 has
// log2 of about 5.49 and becomes 32, 46 has about 5.52 and becomes 64. The exponent stops at 30
// because 2^31 does not fit an int.
bool fft_cell_number(int& n) {
  if (n < 4) n = 4;
  if ((n & (n - 1)) == 0) return false;
  const long k = std::lround(std::log(static_cast<double>(n)) / std::log(2.0));
  n = 1 << (k < 30 ? k : 30);
  return true;
}

void complete_deck() {
  say("(5X,A80)", fnames.head);
  if (zdump.n_check > m_zlist || zdump.zphase > m_zlist) {
    say_list(" Number of requested output points is too high");
    say_list(" Maximum is set to:", m_zlist);
    say_list(" Reduce number of points, or");
    say_list(" increase parameter M_Zlist and recompile");
    say_list(" Program stops");
    exit_prog();
  }
  say("(/,' Initialize element settings:')");
  set_constants();
  // setup_elements only raises this length, so it has to restart from 0 in each pass.
  temp_file.temp_len = 0;
  zdump.n_lost_lf = zdump.e_lost_lf = zdump.e_load_lf = 0;
  contrl.l_cathode_flag = false;
  // The flag must be taken before z_min is overwritten with zstop, or the marker would be lost.
  // For z_cathode only the flag is recorded here.
  contrl.l_zmin_auto = input.z_min == unset_z;
  if (contrl.l_zmin_auto) input.z_min = zdump.zstop;
  contrl.l_zcath_auto = zdump.z_cathode == unset_z;
  input.z_first = zdump.zstart;
  if (input.h_min > input.h_max) {
    say("(/,5X,'WARNING: H_min > H_max, reset H_min=H_max= ',1P,G12.4,/)", input.h_max);
    input.h_min = input.h_max;
    // Assigned, not added: this branch starts the warning count of the pass, so it must run before
    // derived_switches and space_charge add to it.
    input.n_warn = 1;
  } else {
    input.n_warn = 0;
  }
  derived_switches();
  space_charge();
  if (deck_first.first) {
    deck_first.first = false;
    mg_fields.mg_state = 0;
  }
}

}  // namespace vorix
