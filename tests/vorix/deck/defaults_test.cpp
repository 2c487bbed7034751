// GCC 12 reports overlapping copies inside std::string's operator+ and
// assignment where a text literal meets a string: a known false positive of
// the inlined library code, not of this file's.
#pragma GCC diagnostic ignored "-Wrestrict"
#include "vorix/deck/defaults.h"

#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <string>

#include "vorix/core/c_aperture.h"
#include "vorix/core/cavity.h"
#include "vorix/core/cavity3d.h"
#include "vorix/core/contrl.h"
#include "vorix/core/csr.h"
#include "vorix/core/dipole.h"
#include "vorix/core/emitt.h"
#include "vorix/core/errpara.h"
#include "vorix/core/fnames.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/laser.h"
#include "vorix/core/mg_fields.h"
#include "vorix/core/mod_para.h"
#include "vorix/core/plasmacavity.h"
#include "vorix/core/quad.h"
#include "vorix/core/scanning.h"
#include "vorix/core/sol.h"
#include "vorix/core/spch3d.h"
#include "vorix/core/steer.h"
#include "vorix/core/wakefield.h"
#include "vorix/core/zdump.h"
#include "vorix/deck/keywords.h"

namespace {

using namespace vorix;  // NOLINT: the test reads every block

// Needs s.size() <= n: the difference is unsigned, so a longer text would wrap to a huge count and
// the string constructor would throw. Example: padded("MG", 8) gives "MG" and six blanks, the full
// stored width that the text comparisons below need.
std::string padded(const std::string& s, std::size_t n) { return s + std::string(n - s.size(), ' '); }

// One member of a block: spoil() writes a value that is not its default,
// holds() tells whether it now has the value the deck reader must start with.
struct Case {
  // Printed when the row fails, so it carries the deck keyword with its index. The keyword can
  // differ from the member behind it: "ZEMIT" reads and writes zdump.n_check.
  const char* what;
  // Captures nothing because the blocks are globals. The value written must differ from the
  // default, otherwise the row would pass even if set_defaults() left the member alone.
  std::function<void()> spoil;
  // Compares floating-point members with == on purpose: a default is stored, not computed, so it
  // must equal the same literal bit for bit. A tolerance would let a slightly wrong default
  // through.
  std::function<bool()> holds;
};

// Deck defaults of representative keywords of every group, reached through
// the block members themselves, so that a row bound to the wrong member or
// given the wrong default shows.
TEST(SetDefaults, KeywordDefaultsOfEveryGroup) {
  // Expected value of the complex keyword D1(3), which is spoiled with {1, 2} so that both the
  // real and the imaginary part have to be cleared. The row's lambda captures it by value.
  const std::complex<double> z{0, 0};
  // Array keywords are mostly probed at an end of their index range, such as SCREEN(500), PHI(0)
  // or MODULE(50,50), so a fill that stops one element short or starts one late shows. Text rows
  // compare the whole blank-padded width, so a default stored without its trailing blanks fails
  // too. Example: MOD_EFIELD(50) is spoiled to 3 and must come back as 1.0.
  const Case cases[] = {
      {"VERSION", [] { input.version = 7; }, [] { return input.version == 1; }},
      {"HEAD", [] { fnames.head = "x"; }, [] { return fnames.head == std::string(150, ' '); }},
      {"N_RED", [] { input.n_red = 4; }, [] { return input.n_red == 1; }},
      {"XRMS", [] { input.xrms = 2; }, [] { return input.xrms == -1.0; }},
      {"ION_MASS(10)", [] { input.ion_mass(10) = 5; }, [] { return input.ion_mass(10) == 0.0; }},
      {"TRACK_ALL", [] { contrl.track_all = false; }, [] { return contrl.track_all; }},
      {"AUTO_PHASE", [] { contrl.auto_phase = false; }, [] { return contrl.auto_phase; }},
      {"CHECK_REF_PART", [] { contrl.check_ref_part = false; }, [] { return contrl.check_ref_part; }},
      {"H_MAX", [] { input.h_max = 1; }, [] { return input.h_max == 0.001; }},
      {"MAX_STEP", [] { input.max_step = 1; }, [] { return input.max_step == 100000; }},
      {"Z_MIN", [] { input.z_min = 1; }, [] { return input.z_min == 1.0e15; }},
      {"Z_CATHODE", [] { zdump.z_cathode = 1; }, [] { return zdump.z_cathode == 1.0e15; }},
      {"LPROMPT", [] { sys.lprompt = false; }, [] { return sys.lprompt; }},
      {"ZSTOP", [] { zdump.zstop = 9; }, [] { return zdump.zstop == 0.3; }},
      {"ZEMIT", [] { zdump.n_check = 3; }, [] { return zdump.n_check == 100; }},
      {"ZPHASE", [] { zdump.zphase = 3; }, [] { return zdump.zphase == 1; }},
      {"SCREEN(500)", [] { zdump.screen(500) = 1; }, [] { return zdump.screen(500) == -1.0e15; }},
      {"EMITS", [] { contrl.emits = true; }, [] { return !contrl.emits; }},
      {"PHASES", [] { contrl.phases = true; }, [] { return !contrl.phases; }},
      {"S_RAD", [] { input.s_rad = 1; }, [] { return input.s_rad == 1000.0; }},
      {"ROT_ANG", [] { emitt.rot_ang = 1; }, [] { return emitt.rot_ang == 0.0; }},
      {"REVERSE_OUTPUT", [] { contrl.reverse_output = true; }, [] { return !contrl.reverse_output; }},
      {"SCAN_PARA", [] { scanning.scan_para = "PHI(1)"; },
       [] { return scanning.scan_para == std::string(40, ' '); }},
      {"O_MATCH", [] { scanning.o_match = true; }, [] { return !scanning.o_match; }},
      {"FOM(10)", [] { scanning.fom(10) = "mean_energy"; },
       [] { return scanning.fom(10) == padded("?", 40); }},
      {"MODULE(50,50)", [] { mod_para.module(50, 50) = "CAVITY(1)"; },
       [] { return mod_para.module(50, 50) == std::string(40, ' '); }},
      {"MOD_EFIELD(50)", [] { mod_para.mod_efield(50) = 3; }, [] { return mod_para.mod_efield(50) == 1.0; }},
      {"SUPPRESS_OUTPUT", [] { contrl.suppress_output = false; }, [] { return contrl.suppress_output; }},
      {"ERR_CUTOFF", [] { errpara.err_cutoff = 1; }, [] { return errpara.err_cutoff == 3.0; }},
      {"ERR_PHI(0)", [] { errpara.err_phi(0) = 1; }, [] { return errpara.err_phi(0) == 0.0; }},
      {"ERR_MOD_BFIELD(50)", [] { errpara.err_mod_bfield(50) = 1; },
       [] { return errpara.err_mod_bfield(50) == 0.0; }},
      {"LMIRROR", [] { contrl.lmirror = false; }, [] { return contrl.lmirror; }},
      {"NRAD", [] { grid.nrad = 3; }, [] { return grid.nrad == 10; }},
      {"CELL_VAR", [] { grid.cell_var = 3; }, [] { return grid.cell_var == 2.0; }},
      {"L_QSCALE", [] { grid.l_qscale = false; }, [] { return grid.l_qscale; }},
      {"NXF", [] { spch3d.nxf = 3; }, [] { return spch3d.nxf == 8; }},
      {"NZ0", [] { spch3d.nz0 = 3; }, [] { return spch3d.nz0 == 2; }},
      {"MERGE_10(3)", [] { merge_plot.merge_10(3) = 4; }, [] { return merge_plot.merge_10(3) == 0; }},
      {"SOLVER", [] { mg_fields.solver = "SOR"; }, [] { return mg_fields.solver == padded("MG", 8); }},
      {"ZUPP_MG", [] { mg_fields.zupp_mg = "D"; }, [] { return mg_fields.zupp_mg == padded("Open", 10); }},
      {"MG_ERROR", [] { mg_fields.mg_error = 1; }, [] { return mg_fields.mg_error == 0.01; }},
      {"CSRFILTERN", [] { csr.csrfiltern = 1; }, [] { return csr.csrfiltern == 100; }},
      {"ZRANGE(2,500)", [] { csr.zrange(2, 500) = 1; }, [] { return csr.zrange(2, 500) == 0.0; }},
      {"WK_Z(500)", [] { wakefield.wk_z(500) = 3; }, [] { return wakefield.wk_z(500) == 1.0; }},
      {"WK_HX(1)", [] { wakefield.wk_hx(1) = 3; }, [] { return wakefield.wk_hx(1) == 1.0; }},
      {"WK_SCREEN(0)", [] { wakefield.wk_screen(0) = true; }, [] { return !wakefield.wk_screen(0); }},
      {"WK_IP_METHOD(7)", [] { wakefield.wk_ip_method(7) = 0; }, [] { return wakefield.wk_ip_method(7) == 2; }},
      {"WK_TESTFILE(500)", [] { wakefield.wk_testfile(500) = "t.dat"; },
       [] { return wakefield.wk_testfile(500) == padded("undefined", 150); }},
      {"FILE_APERTURE(501)", [] { c_aperture.file_aperture(501) = "ap.dat"; },
       [] { return c_aperture.file_aperture(501) == std::string(150, ' '); }},
      {"MAX_SECONDARY", [] { c_aperture.max_secondary = 1; }, [] { return c_aperture.max_secondary == 500000; }},
      {"SE_EPM(500)", [] { c_aperture.se_epm(500) = 1; }, [] { return c_aperture.se_epm(500) == 10.0; }},
      {"LFEM", [] { contrl.lfem = true; }, [] { return !contrl.lfem; }},
      {"FILE_EFIELD(501)", [] { cavity.file_efield(501) = "gun.dat"; },
       [] { return cavity.file_efield(501) == std::string(150, ' '); }},
      {"C_SMOOTH(2)", [] { cavity.c_smooth(2) = 5; }, [] { return cavity.c_smooth(2) == 0; }},
      {"PHI(0)", [] { cavity.phi(0) = 5; }, [] { return cavity.phi(0) == 0.0; }},
      {"C_NUMB(500)", [] { cavity.c_numb(500) = 5; }, [] { return cavity.c_numb(500) == 1; }},
      {"T_DEPENDENCE(7)", [] { local_cavity.t_dependence(7) = "fill"; },
       [] { return local_cavity.t_dependence(7) == "constant"; }},
      {"E_SIG", [] { plasmacavity.e_sig = 5; }, [] { return plasmacavity.e_sig == 0.001; }},
      {"ZETA", [] { plasmacavity.zeta = 5; }, [] { return plasmacavity.zeta == 1.0; }},
      {"P_TAPER_D(4,500)", [] { cavity.p_taper_d(4, 500) = 5; }, [] { return cavity.p_taper_d(4, 500) == 0.0; }},
      {"FILE_BFIELD(71)", [] { sol.file_bfield(71) = "sol.dat"; },
       [] { return sol.file_bfield(71) == std::string(150, ' '); }},
      {"S_HIGHER_ORDER(70)", [] { sol.s_higher_order(70) = false; }, [] { return sol.s_higher_order(70); }},
      {"Q_BORE(500)", [] { quad.q_bore(500) = 1; }, [] { return quad.q_bore(500) == 0.035; }},
      {"Q_MULT_B(6,500)", [] { quad.q_mult_b(6, 500) = 1; }, [] { return quad.q_mult_b(6, 500) == 0.0; }},
      {"D1(3)", [] { dipole.d1(3) = {1, 2}; }, [z] { return dipole.d1(3) == z; }},
      {"D_GAP(2,500)", [] { dipole.d_gap(2, 500) = 1; }, [] { return dipole.d_gap(2, 500) == 0.05; }},
      {"LREF_TRAC", [] { dipole.lref_trac = false; }, [] { return dipole.lref_trac; }},
      {"SPECIES", [] { dipole.species = "PR"; }, [] { return dipole.species == padded("EL", 10); }},
      {"PZINI", [] { dipole.pzini = 3; }, [] { return dipole.pzini == 1.0; }},
      {"L_TYPE(10)", [] { laser.l_type(10) = "CW"; }, [] { return laser.l_type(10) == std::string(150, ' '); }},
      {"L_ALPHA(10)", [] { laser.l_alpha(10) = 0.5; }, [] { return laser.l_alpha(10) == 1.0; }},
      {"L_H(1)", [] { laser.l_h(1) = 0.5; }, [] { return laser.l_h(1) == 0.0; }},
  };
  // All rows are spoiled before the single set_defaults() call, so that one call has to restore
  // every member together. The blocks are left holding the defaults afterwards, not the values
  // they had before the test.
  for (const Case& c : cases) c.spoil();
  set_defaults();
  // EXPECT rather than ASSERT, so one run reports every wrong default instead of stopping at the
  // first.
  for (const Case& c : cases) EXPECT_TRUE(c.holds()) << c.what;
}

// Keywords without a default keep what the previous pass left: the deck
// alone changes them ("MAXE"(2) given only by an earlier pass stays).
TEST(SetDefaults, KeepsKeywordsWithoutDefault) {
  // Only element 2 is given a value; element 3 stays untouched and is checked for zero at the end.
  // This shows both that a given element survives and that set_defaults() puts nothing into its
  // neighbour.
  cavity.maxe(2) = 40.0;
  cavity.nue(500) = 1.3;
  // Stored at the full 150 characters because the check below compares the trailing blanks as
  // well.
  fnames.distribution = padded("beam.ini", 150);
  input.step_width = 7;
  input.step_max = 70;
  // The switches are set to true because their untouched state is false: a call that cleared them
  // would otherwise go unnoticed. The numbers in this list are non-zero for the same reason.
  contrl.loop = true;
  contrl.sigmas = true;
  contrl.lsub_larmor = true;
  contrl.lmodule = true;
  deck_local.nloop = 3;
  scanning.s_numb = 11;
  errpara.err_d_radius(500) = 0.1;
  grid.z_trans = 0.5;
  csr.csrfiltermeann = 4;
  wakefield.wk_type(1) = padded("MONOPOLE_METHOD_F", 40);
  // Both indices are large here, so a block-wide clear of the array would be caught at its far
  // corner and not only at its first elements.
  c_aperture.ap_gr(500, 40) = 3.0;
  plasmacavity.p_n = 1e17;
  sol.maxb(70) = 0.2;
  quad.q_pos(1) = 2.0;
  dipole.d_x(4, 500) = 1.0;
  laser.l_w0(3) = 1e-4;
  // The second index of stat runs into negative numbers, so this element checks the lower side of
  // the range.
  steer.stat(2, -100) = true;

  // Must write none of the members set above. A keyword that is later given a default has to move
  // from this test to the table of the previous one.
  set_defaults();

  // Exact comparison is right for the floating-point values here: they are only stored and read
  // back, with no arithmetic in between.
  EXPECT_EQ(cavity.maxe(2), 40.0);
  EXPECT_EQ(cavity.nue(500), 1.3);
  EXPECT_EQ(fnames.distribution, padded("beam.ini", 150));
  EXPECT_EQ(input.step_width, 7);
  EXPECT_EQ(input.step_max, 70);
  EXPECT_TRUE(contrl.loop);
  EXPECT_TRUE(contrl.sigmas);
  EXPECT_TRUE(contrl.lsub_larmor);
  EXPECT_TRUE(contrl.lmodule);
  EXPECT_EQ(deck_local.nloop, 3);
  EXPECT_EQ(scanning.s_numb, 11);
  EXPECT_EQ(errpara.err_d_radius(500), 0.1);
  EXPECT_EQ(grid.z_trans, 0.5);
  EXPECT_EQ(csr.csrfiltermeann, 4);
  EXPECT_EQ(wakefield.wk_type(1), padded("MONOPOLE_METHOD_F", 40));
  EXPECT_EQ(c_aperture.ap_gr(500, 40), 3.0);
  EXPECT_EQ(plasmacavity.p_n, 1e17);
  EXPECT_EQ(sol.maxb(70), 0.2);
  EXPECT_EQ(quad.q_pos(1), 2.0);
  EXPECT_EQ(dipole.d_x(4, 500), 1.0);
  EXPECT_EQ(laser.l_w0(3), 1e-4);
  EXPECT_TRUE(steer.stat(2, -100));
  // In the first pass of the program these keywords are still zero.
  EXPECT_EQ(cavity.maxe(3), 0.0);
}

// Run values: those with a preset start every pass afresh (a pass that
// ended with l_quit starts the next one without it; the particle arrays get
// 9 and 5 rows whatever an earlier pass chose); the others carry over.
TEST(SetDefaults, RunStatePresetsAndKeptValues) {
  // From here to m_maf each value is the opposite of its preset, or at least different from it, so
  // an unchanged member fails its check.
  contrl.l_quit = true;
  contrl.l_spch_on = true;
  contrl.l_mesh_warned = true;
  contrl.l_taper_down = true;
  // One more than the preset of 9, as n_int is one more than its 5. A reset to zero would
  // therefore be told apart from a reset to the right row count.
  input.n_real = 10;
  input.n_int = 6;
  input.n_loop = 4;
  // The first index picks the zone's value (1 start, 2 end, 3 step size) and the second the zone.
  // A leftover step from an earlier pass must not survive into the next.
  input.h_zone(3, 499) = 0.01;
  input.h_max_save = 0.002;
  zdump.dump_index(5050) = 3;
  zdump.name_origin = -0.1;
  c_aperture.ap_reflect(500) = true;
  c_aperture.se_switch(1) = true;
  // 0.5 differs from both 0 and 1, so the check separates the right preset of 1 from a plain clear
  // to zero.
  cavity.time_factor(1) = 0.5;
  cavity.amp_factor(500) = 0.5;
  // Spoiled with false, unlike the other switches of this group, because its preset is true.
  cavity.l_table(500) = false;
  cavity.l_decay(500) = true;
  cavity.l_beam_load = true;
  quad.q_mult(3) = true;
  dipole.d_pending(3) = true;
  // 2 is the code the element set-up gives a Tukey window; the preset 0 stands for no window.
  laser.l_win(10) = 2;
  grid.n_merge = 2;
  scanning.l_zwindow = true;
  cavity3d.m_maf = 4;
  // carried over
  contrl.l_log = true;
  // The carried-over values are non-zero or true, so a reset of the whole block would show up in
  // them even though other members of the same block are meant to be reset.
  contrl.l_loop = true;
  contrl.l_random_used = true;
  contrl.l_new_field = true;
  contrl.phase_mode = 3;
  input.i_pass = 2;
  input.n_warn = 5;
  input.n_part = 100;
  input.z_first = 0.1;
  // Kept, while dump_index of the same block is cleared: the two arrays must not be reset
  // together.
  zdump.dump_kind(1) = 2.0;

  // One call handles both groups, which proves that the presets are applied member by member and
  // not by clearing whole blocks.
  set_defaults();

  EXPECT_FALSE(contrl.l_quit);
  EXPECT_FALSE(contrl.l_spch_on);
  EXPECT_FALSE(contrl.l_mesh_warned);
  EXPECT_FALSE(contrl.l_taper_down);
  // The array row counts return to 9 and 5, not to zero, so code that sizes particle arrays from
  // them gets valid extents at the start of a pass.
  EXPECT_EQ(input.n_real, 9);
  EXPECT_EQ(input.n_int, 5);
  EXPECT_EQ(input.n_loop, 0);
  EXPECT_EQ(input.h_zone(3, 499), 0.0);
  EXPECT_EQ(input.h_max_save, 0.0);
  EXPECT_EQ(zdump.dump_index(5050), 0);
  EXPECT_EQ(zdump.name_origin, 0.0);
  EXPECT_FALSE(c_aperture.ap_reflect(500));
  EXPECT_FALSE(c_aperture.se_switch(1));
  // The factors return to 1; with 0 they would wipe out whatever they multiply.
  EXPECT_EQ(cavity.time_factor(1), 1.0);
  EXPECT_EQ(cavity.amp_factor(500), 1.0);
  // The one switch here that comes back as true: a cavity counts as table-driven until its entry
  // is classified otherwise.
  EXPECT_TRUE(cavity.l_table(500));
  EXPECT_FALSE(cavity.l_decay(500));
  EXPECT_FALSE(cavity.l_beam_load);
  EXPECT_FALSE(quad.q_mult(3));
  EXPECT_FALSE(dipole.d_pending(3));
  EXPECT_EQ(laser.l_win(10), 0);
  EXPECT_EQ(grid.n_merge, 0);
  EXPECT_FALSE(scanning.l_zwindow);
  EXPECT_EQ(cavity3d.m_maf, 0);

  // From here on the values must be those written before the call. A failure means that
  // set_defaults() gained a preset for run state that has to outlive a pass.
  EXPECT_TRUE(contrl.l_log);
  EXPECT_TRUE(contrl.l_loop);
  EXPECT_TRUE(contrl.l_random_used);
  EXPECT_TRUE(contrl.l_new_field);
  EXPECT_EQ(contrl.phase_mode, 3);
  // Kept with n_warn, so the counts go on from one pass to the next instead of restarting.
  EXPECT_EQ(input.i_pass, 2);
  EXPECT_EQ(input.n_warn, 5);
  EXPECT_EQ(input.n_part, 100);
  EXPECT_EQ(input.z_first, 0.1);
  EXPECT_EQ(zdump.dump_kind(1), 2.0);
}

}  // namespace
