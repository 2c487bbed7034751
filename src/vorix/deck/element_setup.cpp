/*
 * Prepares the beamline elements of one pass from the deck values. setup_elements first applies
 * the error study and the module groups, then treats each kind that is switched on, and finally
 * builds the laser step zones. Most kinds follow one path: count the leading entries, classify and
 * size them, keep the largest sizes in alloc_values, call alloc, then read each element. Table
 * data passes through the shared temp_buf, which each kind allocates and frees in turn. The
 * element count is stored before the allocation, and invalid input ends the run.
 */
#include "vorix/deck/element_setup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "fortio/files.h"
#include "fortio/fixed_array.h"
#include "fortio/format.h"
#include "fortio/list_input.h"
#include "vorix/core/alloc_values.h"
#include "vorix/core/c_aperture.h"
#include "vorix/core/cavity.h"
#include "vorix/core/cavity3d.h"
#include "vorix/core/contrl.h"
#include "vorix/core/dipole.h"
#include "vorix/core/fnames.h"
#include "vorix/core/input.h"
#include "vorix/core/laser.h"
#include "vorix/core/names.h"
#include "vorix/core/quad.h"
#include "vorix/core/sol.h"
#include "vorix/core/temp_file.h"
#include "vorix/core/wakefield.h"
#include "vorix/core/units.h"
#include "vorix/core/zdump.h"
#include "vorix/deck/alloc.h"
#include "vorix/deck/record_count.h"
#include "vorix/fields/cavity.h"
#include "vorix/fields/dipole.h"
#include "vorix/fields/fem_cavity.h"
#include "vorix/fields/field_map.h"
#include "vorix/fields/laser.h"
#include "vorix/fields/plasma.h"
#include "vorix/fields/quadrupole.h"
#include "vorix/fields/solenoid.h"
#include "vorix/parallel/parallel.h"
#include "vorix/parallel/screen.h"
#include "vorix/walls/aperture.h"
#include "vorix/core/stop.h"
#include "vorix/core/numutil.h"
#include "vorix/core/constants.h"
#include "vorix/study/errors.h"
#include "vorix/study/modules.h"

namespace vorix {

// Saved switch: the error study has been prepared in an earlier pass.
struct ElementSetupState {
  // Kept across passes, so ini_errors runs once and later passes call open_error_table instead.
  bool lini_err = false;
};
VORIX_BLOCK(ElementSetupState, element_setup_state)

namespace {


std::string upper(std::string_view s) { return trimmed(upp(s)); }

// A string shorter than the word simply compares unequal, so no length check is needed.
bool begins(const std::string& s, std::string_view w) { return s.compare(0, w.size(), w) == 0; }
bool has(const std::string& s, std::string_view w) { return s.find(w) != std::string::npos; }

void rule() { say("(1X,74('-'))"); }

// The five lines of an element count above its limit, then the stop.
[[noreturn]] void too_many(const char* kinds, int limit, const char* parameter) {
  say_list(std::string(" Number of ") + kinds + " is too high");
  say_list(" Maximum is set to:", limit);
  say_list(std::string(" Reduce number of ") + kinds + ", or");
  say_list(std::string(" increase parameter ") + parameter + " and recompile");
  say_list(" Program stops");
  exit_prog();
}

// Number of leading entries 1, 2, ... (at most `entries`) that are given;
// more than `limit` stops the run.
template <class Given>
int count_entries(int entries, int limit, const char* kinds, const char* parameter, Given given) {
  // Counting ends at the first entry not given: with entries 1, 2 and 4 filled the result is 2 and
  // entry 4 is ignored. The bound is tested first, so the predicate never sees an index beyond the
  // entries.
  int n = 0;
  while (n < entries && given(n + 1)) ++n;
  // Can fire only where there are more entries than the limit: solenoids offer 71 for a limit of
  // 70, so a filled entry 71 reveals the excess.
  if (n > limit) too_many(kinds, limit, parameter);
  return n;
}

// Running maximum, used to size one shared array for the largest element.
void raise(int& n, int v) { n = std::max(n, v); }

// ---------------------------------------------------------------------------

void error_study_and_groups() {
  if (contrl.lerror) {
    if (!element_setup_state.lini_err) {
      ini_errors();
      element_setup_state.lini_err = true;
    } else {
      open_error_table();
    }
    // Runs in each pass with an error study, after either way of preparing the table.
    set_errors();
  } else {
    contrl.errors = false;
  }
  if (contrl.lmodule) {
    ini_mod();
    set_mod_ante();
  }
}

[[noreturn]] void bad_wake(int j, const std::string& why) {
  say("(/,10X,'Wake ',I0,': ',A,/,10X,'Program stops',/)", j, why);
  exit_prog();
}

// A wake that acts must have a frame and bins, and its test file must not be
// one of the run's inputs.
void check_wake(int j) {
  const Wakefield& w = wakefield;
  const double e[3] = {w.wk_ex(j), w.wk_ey(j), w.wk_ez(j)};
  const double h[3] = {w.wk_hx(j), w.wk_hy(j), w.wk_hz(j)};
  const double le = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
  // Written as a negated test so that a NaN component stops the run as well as a zero vector; the
  // division below relies on it.
  if (!(le > 0)) bad_wake(j, "WK_EX, WK_EY, WK_EZ give no direction (zero vector)");
  const double u[3] = {e[0] / le, e[1] / le, e[2] / le};
  const double lh = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
  // Removes from h its part along the unit vector u and keeps the rest. With e = (0, 0, 2) and h =
  // (1, 0, 3), u is (0, 0, 1), hw is 3, d is (1, 0, 0) and across is 1.
  const double hw = h[0] * u[0] + h[1] * u[1] + h[2] * u[2];
  const double d[3] = {h[0] - hw * u[0], h[1] - hw * u[1], h[2] - hw * u[2]};
  const double across = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // The tolerance scales with the length of h, so the units of the deck do not matter. A zero h
  // also stops here, since 0 > 0 is false.
  if (!(across > 1e-12 * lh)) bad_wake(j, "WK_HX, WK_HY, WK_HZ is parallel to WK_EX, WK_EY, WK_EZ");
  if (w.wk_n_bin(j) < 1) bad_wake(j, "WK_N_BIN must be at least 1");
  if (w.wk_sub(j) < 1) bad_wake(j, "WK_SUB must be at least 1");
  // The text "undefined" means that no test file was asked for.
  if (trimmed(w.wk_testfile(j)) != "undefined") check_output(w.wk_testfile(j));
}

// Every wake file must exist.  Without "LWAKE" there is no wake (no wake
// checkpoint and no kick from the table of an earlier pass).
void wakes() {
  Wakefield& w = wakefield;
  if (!contrl.lwake) {
    w.n_wake = 0;
    return;
  }
  rule();
  say("(' WAKE:',/)");
  const int n = count_entries(500, 500, "wake field elements", "M_elem",
                              [&](int j) { return entry_given(w.wk_filename(j)); });
  // All files are checked before n_wake is set, including those of wakes that lie at or beyond
  // zstop and skip check_wake.
  for (int j = 1; j <= n; ++j) {
    if (const std::string why = fortio::input_fault(trimmed(w.wk_filename(j))); !why.empty()) {
      say("(10X,'Wake file ',A,': ',A80,/,10X,'Program stops',/)", why, w.wk_filename(j));
      exit_prog();
    }
  }
  w.n_wake = n;
  for (int j = 1; j <= n; ++j)
    if (w.wk_z(j) < zdump.zstop) check_wake(j);
}

void apertures() {
  CAperture& a = c_aperture;
  rule();
  say("(' Aperture:',/)");
  AllocValues& av = alloc_values;
  av.n_alloc = 0;
  const int n = count_entries(501, 500, "aperture elements", "M_elem",
                              [&](int j) { return entry_given(a.file_aperture(j)); });
  for (int j = 1; j <= n; ++j) {
    if (builtin_aperture_entry(a.file_aperture(j))) {
      // Scaled in place, so a deck value of 5 becomes 0.005. A second run over the same values
      // would scale them again.
      a.ap_r(j) *= 0.001;
      for (int k = 1; k <= 40; ++k) a.ap_gr(j, k) *= 0.001;
    } else {
      int size = 0;
      get_size(trimmed(a.file_aperture(j)), size);
      raise(av.n_alloc, size + 1);
    }
  }
  a.n_ap = n;
  alloc(2);
  TempFile& tf = temp_file;
  // The length only grows from kind to kind within a pass, so a later kind may get a longer buffer
  // than it needs, never a shorter one.
  raise(tf.temp_len, av.n_alloc);
  tf.temp_buf.allocate(fortio::Bounds{1, tf.temp_len});
  for (int j = 1; j <= a.n_ap; ++j) ini_aperture(j);
  // Freed at once, because the next kind allocates the same buffer with its own bounds.
  tf.temp_buf.deallocate();
}

// The target cavity of a field pointer: the number between the first "("
// and the first ")" of the name; 0 when there is none to read.
int pointer_target(const std::string& fname) {
  // For "3D_POINT@(2)" the text between the brackets is "2" and the result is 2. Unreadable text
  // also gives 0, which the caller rejects as a target.
  const auto open = fname.find('(');
  const auto close = fname.find(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return 0;
  int target = 0;
  try {
    fortio::ListReader r(fname.substr(open + 1, close - open - 1));
    if (!r.read(target)) return 0;
  } catch (const fortio::ReadError&) {
    return 0;
  }
  return target;
}

// Works in two loops. The first derives each cavity's kind from its name and deck values and
// collects the largest sizes; the second, after the allocations, reads the fields through reade.
// Within the first loop the order of the tests matters, as later kinds override flags set by
// earlier ones.
void cavities() {
  Cavity& c = cavity;
  AllocValues& av = alloc_values;
  rule();
  say("(' Cavity:',/)");
  // The loop below mostly raises these flags, so they start cleared for a cavity whose kind
  // changed since the last pass.
  c.l_te.fill(false);
  c.l_dx.fill(false);
  c.l_dy.fill(false);
  for (auto* f : {&c.l_tws, &c.l_taper, &c.l_static_e, &c.l_static_b, &c.l_plasma, &c.l_rf_map, &c.l_eqd_map,
                  &c.l_map_pointer, &c.l_fem, &c.l_backward})
    f->fill(false);
  av.n_alloc = av.n_mafx = av.n_mafy = av.n_mafz = 0;
  av.n_tri = av.n_cur = av.n_met = 0;
  av.n_plasx = av.n_plasy = av.n_plasz = 0;
  c.n_a0_map = 0;
  int n_maps = 0, n_pointers = 0, n_fems = 0;
  const int n = count_entries(501, 500, "cavity elements", "M_elem",
                              [&](int j) { return entry_given(c.file_efield(j)); });
  for (int j = 1; j <= n; ++j) {
    // 1. Time dependence and beam loading.
    const std::string tdep = upper(local_cavity.t_dependence(j));
    if (tdep == "FILL") {
      c.l_fill(j) = c.l_time_dep = contrl.l_fields = true;
    } else if (tdep == "DECAY") {
      c.l_decay(j) = c.l_time_dep = contrl.l_fields = true;
    }
    if (c.e_stored(j) != 0) c.l_beam_load = contrl.l_fields = true;
    // 2, 3. Kind prefixes of the file's own name.
    const std::string fname = entry_file_name(c.file_efield(j), 100);
    // Keeps the entry with its directory for opening the file, while fname serves the tests of the
    // kind.
    const std::string file = trimmed(c.file_efield(j));
    if (begins(fname, "DX_")) c.l_dx(j) = true;
    if (begins(fname, "DY_")) c.l_dy(j) = true;
    if (begins(fname, "TE_")) c.l_te(j) = true;
    if (begins(fname, "TWS")) c.l_tws(j) = true;
    if (begins(fname, "TAPER")) c.l_taper(j) = true;
    // 4. Static fields.  "DC" is looked for in the file's own name as well:
    // a directory whose name begins with "dc" does not make a cavity static.
    if (begins(fname, "DC") || c.nue(j) == 0 || c.ex_stat(j) || c.ey_stat(j)) {
      c.l_static_e(j) = true;
      c.nue(j) = 0;
    }
    // A static magnetic field wins over the static electric one: a cavity with nue = 0 and bz_stat
    // first gets l_static_e above and loses it here.
    if (c.bx_stat(j) || c.by_stat(j) || c.bz_stat(j)) {
      c.l_static_b(j) = true;
      c.l_te(j) = c.l_dx(j) = c.l_dy(j) = c.l_static_e(j) = false;
    }
    // 5. Plasma lens and plasma cavities.
    if (begins(fname, "PLASMA_LENS")) {
      // Must be tested before "PLASMA", which is also a prefix of this name.
      c.l_plasma_lens(j) = c.l_static_e(j) = true;
      c.l_table(j) = false;
    } else if (begins(fname, "PLASMA")) {
      c.l_plasma(j) = true;
      c.l_static_e(j) = false;
      // Only the bare word goes without a table; a longer name starting with "PLASMA" is read as a
      // table file.
      if (fname == "PLASMA") c.l_table(j) = false;
      if (entry_given(c.file_a0(j))) {
        c.l_a0_map(j) = true;
        c.a0_index(j) = ++c.n_a0_map;
        int mx = 0, my = 0, mz = 0;
        get_plas_size(trimmed(c.file_a0(j)), mx, my, mz);
        raise(av.n_plasx, mx);
        raise(av.n_plasy, my);
        raise(av.n_plasz, mz);
      }
    }
    int size = 0;
    // Accepts "3D" at the start, "3D" after a three-character prefix such as "TE_", or "E3D". The
    // length test is needed because compare throws when its start lies beyond the end of the
    // string.
    const bool map3d = fname.compare(0, 2, "3D") == 0 || (fname.size() >= 5 && fname.compare(3, 2, "3D") == 0) ||
                       begins(fname, "E3D");
    if (map3d) {
      // 6. 3D field maps, possibly shared with an earlier map cavity.
      if (begins(fname, "E3D"))
        c.l_eqd_map(j) = true;
      else
        c.l_rf_map(j) = true;
      ++n_maps;
      // Pointers do not use up an index. With maps at cavities 1, 2 and 4 and a pointer at 3 to
      // cavity 1, the pointer ends with index 1, cavity 4 gets 4 - 1 = 3, and m_maf becomes 3.
      c.map_index(j) = n_maps - n_pointers;
      if (has(fname, "POINT@")) {
        c.l_map_pointer(j) = true;
        ++n_pointers;
        const int t = pointer_target(fname);
        // A pointer takes a map of its own kind.
        if (t < 1 || t >= j || !(c.l_rf_map(j) ? c.l_rf_map(t) : c.l_eqd_map(t))) {
          say_list(" Error in field pointer definition");
          say_list(" Cavity no.:", t, " is not a valid target");
          say_list(" Program stops");
          exit_prog();
        }
        c.map_target(j) = t;
        c.map_index(j) = c.map_index(t);
        c.l_grid_eb(j) = c.l_grid_eb(t);
        c.l_grid_all(j) = c.l_grid_all(t);
        c.l_te(j) = c.l_te(t);
        c.l_dx(j) = c.l_dx(t);
        c.l_dy(j) = c.l_dy(t);
        c.l_static_e(j) = c.l_static_e(t);
        // A copied static flag came too late for the test in step 4, so the frequency is cleared
        // here.
        if (c.l_static_e(j)) c.nue(j) = 0;
        size = 0;
      } else {
        int mx = 0, my = 0, mz = 0;
        if (c.l_rf_map(j))
          get_maf_size(file, mx, my, mz, size, j);
        else
          get_eqd_size(file, mx, my, mz, size, j);
        raise(av.n_mafx, mx);
        raise(av.n_mafy, my);
        raise(av.n_mafz, mz);
        const std::string grid = upper(local_cavity.com_grid(j)).substr(0, 3);
        if (grid == "E,B") c.l_grid_eb(j) = true;
        // For a static map "ALL" raises l_grid_eb instead of l_grid_all, which makes it equal to
        // "E,B".
        if (grid == "ALL") (c.l_static_e(j) ? c.l_grid_eb(j) : c.l_grid_all(j)) = true;
      }
    } else if (begins(fname, "FEM")) {
      // 7. Finite-element fields.
      c.l_fem(j) = contrl.lfem = true;
      c.fem_index(j) = ++n_fems;
      int ntri = 0, ncur = 0, nmet = 0;
      get_fem_size(file, ntri, ncur, nmet);
      raise(av.n_tri, ntri);
      raise(av.n_cur, ncur);
      raise(av.n_met, nmet);
      size = 2;
    } else if (c.l_table(j)) {
      // 8. Field table file.
      get_size(file, size);
    } else {
      size = 6;
    }
    // Reached by each kind; a pointer arrives with size 0 and asks for a single row, a cavity
    // without a table for 7.
    raise(av.n_alloc, size + 1);  // 9.
  }
  c.n_cav = n;
  c.n_fem = n_fems;
  cavity3d.m_maf = n_maps - n_pointers;
  alloc(3);
  alloc(4);
  alloc(5);
  alloc(25);
  TempFile& tf = temp_file;
  raise(tf.temp_len, av.n_alloc);
  tf.temp_buf.allocate(fortio::Bounds{0, tf.temp_len});
  // phi itself stays in degrees and phi_deck holds radians, so 90 becomes about 1.571. Entry 0 is
  // converted as well, although no cavity has that number.
  c.phi_deck(0) = c.phi(0) * pi / 180;
  for (int j = 1; j <= c.n_cav; ++j) {
    c.phi_deck(j) = c.phi(j) * pi / 180;
    reade(j);
  }
  tf.temp_buf.deallocate();
  // One column per cavity plus two: with 3 cavities the format is "(1P,005E12.4)".
  if (contrl.l_fields) fnames.fmt_fields = "(1P," + fortio::format("(I3.3)", c.n_cav + 2) + "E12.4)";
}

void lasers() {
  Laser& l = laser;
  AllocValues& av = alloc_values;
  rule();
  say("(' Laser:',/)");
  l.n_lmap = 0;
  av.n_mafx = av.n_mafy = av.n_mafz = av.n_mafl = 0;
  const int n =
      count_entries(10, 10, "laser elements", "M_las", [&](int j) { return entry_given(l.l_type(j)); });
  for (int j = 1; j <= n; ++j) {
    // 1. Kind, from the type word or the map file's own name.
    const std::string type = entry_file_name(l.l_type(j), 150);
    // The first match wins, and the words may stand anywhere in the name: a map file named
    // "DATA_CW" is taken as type 0, not as a map.
    if (has(type, "RPL")) {
      l.l_typ(j) = 1;
    } else if (has(type, "GLB")) {
      l.l_typ(j) = 2;
    } else if (has(type, "CW")) {
      l.l_typ(j) = 0;
    } else if (has(type, "DATA")) {
      l.l_typ(j) = 3;
      // Maps are numbered 1, 2, ... in laser order, separately from the laser number.
      l.l_map_no(j) = ++l.n_lmap;
      int mx = 0, my = 0, mz = 0, ml = 0;
      get_map_size(trimmed(l.l_type(j)), mx, my, mz, ml);
      raise(av.n_mafx, mx);
      raise(av.n_mafy, my);
      raise(av.n_mafz, mz);
      raise(av.n_mafl, ml);
    } else {
      say("(5X,'No type specified for laser',/)");
      exit_prog();
    }
    // 2. No window range given: the laser's own range.
    if (l.l_w1(j) == l.l_w2(j)) {
      l.l_w1(j) = l.l_z1(j);
      l.l_w2(j) = l.l_z2(j);
    }
    // 3. Window.
    const std::string window = upper(l.l_window(j));
    if (has(window, "BLACKMAN")) l.l_win(j) = 1;
    if (has(window, "TUKEY")) {
      // The Tukey parameter is capped at 1. At 0 no window is set, which also avoids the division;
      // at 0.5 l_talpha becomes 4. If both window names appear, Tukey replaces Blackman.
      l.l_alpha(j) = std::min(1.0, l.l_alpha(j));
      if (l.l_alpha(j) != 0) {
        l.l_win(j) = 2;
        l.l_talpha(j) = 2 / l.l_alpha(j);
      }
    }
  }
  l.n_laser = n;
  alloc(1);
  for (int j = 1; j <= l.n_laser; ++j) readl(j);
}

void solenoids() {
  Sol& s = sol;
  AllocValues& av = alloc_values;
  rule();
  say("(' Solenoid:',/)");
  av.n_alloc = 0;
  const int n = count_entries(71, 70, "solenoid elements", "M_sol",
                              [&](int j) { return entry_given(s.file_bfield(j)); });
  // Sizes all files first, so that the arrays fit the longest one before readb fills them.
  for (int j = 1; j <= n; ++j) {
    int size = 0;
    get_size(trimmed(s.file_bfield(j)), size);
    raise(av.n_alloc, size + 1);
  }
  s.n_sol = n;
  alloc(7);
  TempFile& tf = temp_file;
  raise(tf.temp_len, av.n_alloc);
  tf.temp_buf.allocate(fortio::Bounds{0, tf.temp_len});
  for (int j = 1; j <= s.n_sol; ++j) readb(j);
  tf.temp_buf.deallocate();
}

void quadrupoles() {
  Quad& q = quad;
  AllocValues& av = alloc_values;
  rule();
  say("(' Quadrupole:',/)");
  av.n_alloc = 0;
  q.n_qfile = 0;
  q.n_qslice = 0;  // slice k of the profiles is quadrupole k
  // A quadrupole counts as given by its type or by a positive length alone.
  const int n = count_entries(500, 500, "quadrupoles", "M_elem",
                              [&](int j) { return entry_given(q.q_type(j)) || q.q_length(j) > 0; });
  for (int j = 1; j <= n; ++j) {
    if (q_model(q.q_type(j)) == 4) {
      int size = 0;
      get_size(trimmed(q.q_type(j)), size);
      raise(av.n_alloc, size + 1);
      ++q.n_qfile;
      // Holds the highest number of a file quadrupole, not how many there are: with files at 2 and
      // 5, n_qfile is 2 and n_qslice is 5.
      q.n_qslice = j;
    }
  }
  q.n_quad = n;
  alloc(6);
  TempFile& tf = temp_file;
  raise(tf.temp_len, av.n_alloc);
  // The buffer exists only when some quadrupole reads a file; the release below repeats the same
  // condition.
  if (q.n_qfile > 0) tf.temp_buf.allocate(fortio::Bounds{1, tf.temp_len});
  for (int j = 1; j <= q.n_quad; ++j) readq(j);
  if (q.n_qfile > 0) tf.temp_buf.deallocate();
}

// Species of the reference trajectory through the dipoles, from "SPECIES".
void reference_species() {
  // Compares the first two letters, or "ION" with a number. A name that matches none of them
  // leaves ref_species as it was.
  Dipole& d = dipole;
  const std::string sp = upper(d.species);
  const std::string two = sp.substr(0, 2);
  if (two == "EL") {
    d.ref_species = 1;
  } else if (two == "PO") {
    d.ref_species = 2;
  } else if (two == "PR") {
    d.ref_species = 3;
  } else if (two == "HY") {
    d.ref_species = 4;
  } else if (begins(sp, "ION")) {
    const auto first = sp.find_first_of("0123456789");
    if (first == std::string::npos) {
      say_list("Error: No ion type specified");
      say_list("Program stops");
      exit_prog();
    }
    // Takes everything from the first to the last digit, so "ION3" yields 3.
    const auto last = sp.find_last_of("0123456789");
    int ion = 0;
    bool ok = false;
    try {
      fortio::ListReader r(sp.substr(first, last - first + 1));
      ok = r.read(ion);
    } catch (const fortio::ReadError&) {
      ok = false;
    }
    if (!ok) {
      say("(/,10X,'Error reading PARAMETERS ',A)", std::string("ERROR"));
      say("(10X,A,A)", "No ion number can be read from SPECIES = ", trimmed(d.species));
      say("(10X,'Program stops',/)");
      exit_prog();
    }
    if (ion <= 0 || ion > 10) {
      say_list("Error: Only ion numbers 1 to 10 valid");
      say_list("Program stops");
      exit_prog();
    }
    // Tested after the range check, which keeps the index within 1 to 10.
    if (input.ion_mass(ion) == 0) {
      say_list("Error: No ion mass specified");
      say_list("Program stops");
      exit_prog();
    }
    // Ions follow the four fixed species: ion 1 becomes 5 and ion 10 becomes 14.
    d.ref_species = ion + 4;
  }
}

// Unlike the other kinds, this one sizes nothing in advance, so readd runs while counting. The
// reference species is settled first, and n_dipole is set only after the last readd.
void dipoles() {
  Dipole& d = dipole;
  rule();
  say("(' Dipole:',/)");
  reference_species();
  int n = 0;
  while (n < 500 && entry_given(d.d_type(n + 1))) {
    ++n;
    readd(n);
  }
  d.n_dipole = n;
}

// Step-size zones of the lasers with "L_H" not 0, sorted by their start.
void laser_step_zones() {
  // Gathers the lasers with a step size into the first m places, since those without one leave
  // gaps in the numbering.
  const Laser& l = laser;
  Input& in = input;
  fortio::FixedArray<double, 1, 10> z1, z2, h;
  int m = 0;
  for (int j = 1; j <= std::min(l.n_laser, 10); ++j) {
    if (l.l_h(j) == 0) continue;
    ++m;
    z1(m) = l.l_z1(j);
    z2(m) = l.l_z2(j);
    h(m) = l.l_h(j);
  }
  fortio::FixedArray<int, 1, 10> order;
  for (int k = 1; k <= m; ++k) order(k) = k;
  // Sorts only the index list: starts 5 and 2 give the order 2, 1, by which the three zone rows
  // are then copied together.
  if (m > 0) indexx(m, [&](int k) { return z1(k); }, order);
  for (int k = 1; k <= m; ++k) {
    in.h_zone(1, k) = z1(order(k));
    in.h_zone(2, k) = z2(order(k));
    in.h_zone(3, k) = h(order(k));
  }
  // Keeps the step limits of the deck next to the zones.
  in.h_min_save = in.h_min;
  in.h_max_save = in.h_max;
  // One more than the zones filled, so it is 1 when no laser sets a step size.
  in.n_h_zone = m + 1;
}

}  // namespace

// Module settings frame the elements: set_mod_ante has run before they are read and set_mod_post
// follows them. The check on secondaries stands after apertures(), because set_defaults has
// cleared l_secondary for the pass. The step zones come last, as they use the laser count and
// ranges settled by lasers().
void setup_elements() {
  error_study_and_groups();
  wakes();
  if (contrl.lapert) apertures();
  // Secondaries are stored in a store of MAX_SECONDARY columns: without one
  // column the reference particle itself would have no room.
  if (contrl.l_secondary && c_aperture.max_secondary <= 0) {
    say("(/,10X,'Error: MAX_SECONDARY = ',I0,' must be positive when an aperture emits secondaries',/,"
        "10X,'Program stops',/)",
        c_aperture.max_secondary);
    exit_prog();
  }
  if (!contrl.l_secondary) contrl.lclean_stack = false;
  if (contrl.lefield) cavities();
  if (contrl.llaser) lasers();
  if (contrl.lbfield) solenoids();
  if (contrl.lquad) quadrupoles();
  if (contrl.ldipole) dipoles();
  if (contrl.lmodule) set_mod_post();
  laser_step_zones();
}

}  // namespace vorix
