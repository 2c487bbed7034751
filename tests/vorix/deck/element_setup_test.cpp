#include "vorix/core/names.h"
#include "vorix/core/stop.h"
#include "vorix/deck/element_setup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "vorix/core/alloc_values.h"
#include "vorix/core/c_aperture.h"
#include "vorix/core/cavity.h"
#include "vorix/core/contrl.h"
#include "vorix/core/dipole.h"
#include "vorix/core/input.h"
#include "vorix/core/laser.h"
#include "vorix/core/quad.h"
#include "vorix/core/sol.h"
#include "vorix/core/temp_file.h"
#include "vorix/core/wakefield.h"
#include "vorix/deck/defaults.h"
#include "../../support/test_scratch.h"

namespace vorix {
namespace {

namespace fs = std::filesystem;

// Each test runs in a scratch folder of its own.
class ElementSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_scratch::folder();
  }
  void TearDown() override {
  }
  static void write(const fs::path& name, const std::string& text) {
    if (name.has_parent_path()) fs::create_directories(name.parent_path());
    std::ofstream(name) << text;
  }
  // Runs the set-up with standard output captured; `stopped` tells whether
  // it ended through exit_prog.
  std::string run() {
    stopped = false;
    ::testing::internal::CaptureStdout();
    try {
      setup_elements();
    } catch (const ProgramStop&) {
      stopped = true;
    }
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
  }
  bool stopped = false;
  fs::path dir_;
};

bool contains(const std::string& s, const std::string& what) { return s.find(what) != std::string::npos; }

// A text keyword as the deck reader stores it: blank-padded to its length.
std::string padded(const std::string& s, std::size_t n = 150) { return s + std::string(n - s.size(), ' '); }

// The kind of an aperture entry comes from the file's own name: the words
// "RAD", "CIR", "SCR", "COL" at its start make a built-in shape, anything
// else names a table file; a directory part never decides the kind.
TEST_F(ElementSetup, ApertureEntryNamesClassifyByTheFileOwnName) {
  enum Kind { pipe, rings, screen_x, screen_y, col_x, col_y, none, table };
  struct Case {
    std::string entry;
    Kind kind;
  } cases[] = {
      {"rad", pipe},
      {"Radius_scan", pipe},
      {"tables/RAD", pipe},
      {"D:\\decks\\col_y", col_y},
      {"col_x.txt", col_x},
      {"scr_y", screen_y},
      {"SCR-X", screen_x},
      {"scr_q", none},
      {"cir", rings},
      {"rad_tables/pipe.dat", table},
      {"my_rad.dat", table},
      {"profile", table},
      // The directory part alone fills the first 80 characters: it must not
      // make the entry a built-in "RAD".
      {std::string(76, 'a') + "/rad/pipe.dat", table},
  };
  for (const Case& c : cases) {
    reset_state();
    contrl.lapert = true;
    CAperture& a = c_aperture;
    a.file_aperture(1) = c.entry + std::string(10, ' ');
    a.ap_r(1) = 4;  // mm
    a.ap_z1_deck(1) = 0;
    a.ap_z2_deck(1) = 1;
    if (c.kind == table) write(c.entry, "0 10\n0.5 8\n1 10\n");
    const std::string out = run();
    ASSERT_FALSE(stopped) << c.entry << "\n" << out;
    EXPECT_EQ(a.n_ap, 1);
    EXPECT_EQ(a.ap_pipe(1), c.kind == pipe) << c.entry;
    EXPECT_EQ(a.ap_rings(1), c.kind == rings) << c.entry;
    const int kinds[] = {0, 0, 1, 2, 3, 4, 0, 0};
    EXPECT_EQ(a.ap_kind(1), kinds[c.kind]) << c.entry;
    EXPECT_EQ(a.ap_n_rows(1), c.kind == table ? 3 : 0) << c.entry;
    EXPECT_EQ(alloc_values.n_alloc, c.kind == table ? 4 : 0) << c.entry;
    EXPECT_DOUBLE_EQ(a.ap_r(1), c.kind == table ? 4 : 0.004) << c.entry;
    EXPECT_EQ(contains(out, "Reading aperture data from: "), c.kind == table) << c.entry;
  }
}

TEST(EntryFileName, OwnNameUpperCaseAndCut) {
  EXPECT_EQ(entry_file_name("dir/sub/Rad_1.dat   ", 80), "RAD_1.DAT");
  EXPECT_EQ(entry_file_name("dir\\tws_x", 3), "TWS");
  EXPECT_EQ(entry_file_name("dir/", 80), "");
  EXPECT_EQ(entry_file_name("e3d_map", 100), "E3D_MAP");
}

// Built-in shapes get their radii in m and their z range relative to
// "A_POS"; tables their z range from the file; the table array holds the
// longest table plus one row.
TEST_F(ElementSetup, ApertureValuesAndTables) {
  contrl.lapert = true;
  CAperture& a = c_aperture;
  a.file_aperture(1) = "CIR";
  a.ap_gr(1, 1) = 2;
  a.ap_gr(1, 2) = 3;
  a.a_pos(1) = 2;
  a.ap_z1_deck(1) = -0.1;
  a.ap_z2_deck(1) = 0.1;
  a.file_aperture(2) = "short.dat";
  a.a_pos(2) = 3;
  write("short.dat", "0 5\n1 5\n");
  a.file_aperture(3) = "long.dat";
  write("long.dat", "0 5\n1 5\n2 5\n3 5\n4 4\n");
  const std::string out = run();
  ASSERT_FALSE(stopped) << out;
  EXPECT_DOUBLE_EQ(a.ap_gr(1, 1), 0.002);
  EXPECT_DOUBLE_EQ(a.ap_gr(1, 2), 0.003);
  EXPECT_DOUBLE_EQ(a.ap_gr2(1, 2), 0.003 * 0.003);
  EXPECT_DOUBLE_EQ(a.ap_z1(1), 1.9);
  EXPECT_DOUBLE_EQ(a.ap_z2(1), 2.1);
  EXPECT_DOUBLE_EQ(a.ap_z1(2), 3);
  EXPECT_DOUBLE_EQ(a.ap_z2(2), 4);
  EXPECT_DOUBLE_EQ(a.ap_z2(3), 4);
  EXPECT_DOUBLE_EQ(a.ap_tab(5, 2, 3), 0.004);
  EXPECT_EQ(a.n_ap, 3);
  EXPECT_EQ(alloc_values.n_alloc, 6);
  EXPECT_EQ(a.ap_tab.extent(1), 6);
  EXPECT_EQ(a.ap_tab.extent(3), 3);
  EXPECT_EQ(temp_file.temp_len, 6);
  EXPECT_FALSE(temp_file.temp_buf.allocated());
  EXPECT_EQ(out.rfind(" " + std::string(74, '-') + "\n Aperture:\n\n", 0), 0u) << out;
  // Apertures 2 and 3 share z = 3 .. 4.
  EXPECT_TRUE(contains(out, "     apertures number:   2 and   3 overlap!\n")) << out;
}

// An entry list one longer than its limit stops with the five lines of that
// limit, before any entry is probed or set up.  Each quoted text keeps its
// own leading blank after the list-directed one.
TEST_F(ElementSetup, EntriesAboveTheirLimitStop) {
  struct Case {
    const char* kinds;
    void (*fill)();
    const char* lines;
  } cases[] = {
      {"apertures",
       [] {
         contrl.lapert = true;
         for (int j = 1; j <= 501; ++j) c_aperture.file_aperture(j) = "RAD";
       },
       "\n  Number of aperture elements is too high\n  Maximum is set to:         500\n"
       "  Reduce number of aperture elements, or\n  increase parameter M_elem and recompile\n  Program stops\n"},
      {"cavities",
       [] {
         contrl.lefield = true;
         for (int j = 1; j <= 501; ++j) cavity.file_efield(j) = "missing.dat";
       },
       "\n  Number of cavity elements is too high\n  Maximum is set to:         500\n"
       "  Reduce number of cavity elements, or\n  increase parameter M_elem and recompile\n  Program stops\n"},
      {"solenoids",
       [] {
         contrl.lbfield = true;
         for (int j = 1; j <= 71; ++j) sol.file_bfield(j) = "missing.dat";
       },
       "\n  Number of solenoid elements is too high\n  Maximum is set to:          70\n"
       "  Reduce number of solenoid elements, or\n  increase parameter M_sol and recompile\n  Program stops\n"},
  };
  for (const Case& c : cases) {
    reset_state();
    set_defaults();
    c.fill();
    const std::string out = run();
    EXPECT_TRUE(stopped) << c.kinds;
    const auto at = out.find(c.lines);
    ASSERT_NE(at, std::string::npos) << c.kinds << "\n" << out;
    EXPECT_EQ(out.substr(at), c.lines) << c.kinds;  // the last lines printed
    EXPECT_FALSE(contains(out, "missing.dat")) << c.kinds << "\n" << out;
  }
}

TEST_F(ElementSetup, MissingApertureTableStopsThroughTheRecordCount) {
  contrl.lapert = true;
  c_aperture.file_aperture(1) = "nothere.dat";
  const std::string out = run();
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(contains(out, "nothere.dat")) << out;
}

TEST_F(ElementSetup, StackCleaningNeedsSecondaryEmission) {
  contrl.lclean_stack = true;
  run();
  EXPECT_FALSE(contrl.lclean_stack);
  contrl.lclean_stack = true;
  contrl.l_secondary = true;
  run();
  EXPECT_TRUE(contrl.lclean_stack);
}

// Every wake file must exist; without "LWAKE" there are no wakes.
TEST_F(ElementSetup, WakeFilesMustExist) {
  Wakefield& w = wakefield;
  contrl.lwake = true;
  w.wk_filename(1) = padded("wake.dat");
  std::string out = run();
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(contains(out, " WAKE:\n\n          Wake file not found: wake.dat" + std::string(72, ' ') +
                                "\n          Program stops\n"))
      << out;

  write("wake.dat", "1 2\n");
  w.wk_filename(2) = padded("dir/wake2.dat");
  write("dir/wake2.dat", "1 2\n");
  out = run();
  EXPECT_EQ(w.n_wake, 2);
  EXPECT_FALSE(contains(out, "not found")) << out;

  reset_state();
  contrl.lwake = true;  // no wake named
  out = run();
  EXPECT_FALSE(stopped) << out;
  EXPECT_EQ(w.n_wake, 0);
  EXPECT_TRUE(contains(out, " WAKE:\n")) << out;

  w.n_wake = 3;  // from an earlier pass
  contrl.lwake = false;
  run();
  EXPECT_EQ(w.n_wake, 0);
}

// The kind flags of a cavity from its entry; after every entry is classified
// the set-up stops, at a kind not built yet or at the three-row table.
TEST_F(ElementSetup, CavityEntryNamesClassifyByTheFileOwnName) {
  struct Case {
    const char* entry;
    bool file;
    bool te, dx, dy, tws, taper, static_e, plasma, lens, table;
    int rows;  // table rows sized for the entry
  } cases[] = {
      {"dir/TE_gun.dat", true, true, false, false, false, false, false, false, false, true, 3},
      {"dx_cav", true, false, true, false, false, false, false, false, false, true, 3},
      {"Dy_cav", true, false, false, true, false, false, false, false, false, true, 3},
      {"tws_linac.dat", true, false, false, false, true, false, false, false, false, true, 3},
      {"taper_1.dat", true, false, false, false, false, true, false, false, false, true, 3},
      {"dc_gun.dat", true, false, false, false, false, false, true, false, false, true, 3},
      {"dc_runs/gun.dat", true, false, false, false, false, false, false, false, false, true, 3},
      {"tws/te_x", true, true, false, false, false, false, false, false, false, true, 3},
      {"PLASMA_LENS", false, false, false, false, false, false, true, false, true, false, 6},
      {"lenses/plasma", false, false, false, false, false, false, false, true, false, false, 6},
      {"plasma_density.dat", true, false, false, false, false, false, false, true, false, true, 3},
      {"field_POINT@(1).dat", true, false, false, false, false, false, false, false, false, true, 3},
  };
  for (const Case& c : cases) {
    reset_state();
    set_defaults();
    Cavity& cv = cavity;
    contrl.lefield = true;
    cv.file_efield(1) = c.entry;
    cv.nue(1) = 1.3;
    if (c.file) write(c.entry, "0 1\n0.1 2\n0.2 1\n");
    const std::string out = run();
    ASSERT_TRUE(stopped) << c.entry;
    ASSERT_TRUE(contains(out, " Cavity:\n\n")) << out;
    ASSERT_TRUE(contains(out, "Reading cavity field data from:      " + std::string(c.entry))) << out;
    EXPECT_EQ(cv.l_te(1), c.te) << c.entry;
    EXPECT_EQ(cv.l_dx(1), c.dx) << c.entry;
    EXPECT_EQ(cv.l_dy(1), c.dy) << c.entry;
    EXPECT_EQ(cv.l_tws(1), c.tws) << c.entry;
    EXPECT_EQ(cv.l_taper(1), c.taper) << c.entry;
    EXPECT_EQ(cv.l_static_e(1), c.static_e) << c.entry;
    if (!c.lens) { EXPECT_EQ(cv.nue(1) == 0, c.static_e) << c.entry; }
    EXPECT_EQ(cv.l_plasma(1), c.plasma) << c.entry;
    EXPECT_EQ(cv.l_plasma_lens(1), c.lens) << c.entry;
    EXPECT_EQ(cv.l_table(1), c.table) << c.entry;
    EXPECT_FALSE(cv.l_rf_map(1) || cv.l_eqd_map(1) || cv.l_map_pointer(1) || cv.l_fem(1)) << c.entry;
    EXPECT_EQ(alloc_values.n_alloc, c.rows + 1) << c.entry;
    EXPECT_EQ(cv.n_cav, 1);
    EXPECT_EQ(cv.field_table.extent(1), c.rows + 1) << c.entry;
  }
}

// Entries that need a reader not built yet stop with a message naming the
// element kind, map entries without their files at the size probe; a field
// pointer to no earlier map stops at once.
TEST_F(ElementSetup, CavityEntriesOfKindsNotBuiltStopNamingTheKind) {
  struct Case {
    const char* entry;
    const char* text;
  } cases[] = {
      {"maps/3D_gun", "\n          File maps/3D_gun"},
      {"TE_3D_gun", "\n          File TE_3D_gun"},
      {"e3d_gun", "\n          File e3d_gun"},
      {"fem_gun", "\n          FEMOUT.\n          File not found\n"},
      {"3D_POINT@(1)", "\n  Error in field pointer definition\n  Cavity no.:           1  is not a valid target\n"
                       "  Program stops\n"},
      {"3D_POINT@(x)", "\n  Error in field pointer definition\n"},
  };
  for (const Case& c : cases) {
    reset_state();
    set_defaults();
    contrl.lefield = true;
    cavity.file_efield(1) = c.entry;
    cavity.nue(1) = 1.3;
    const std::string out = run();
    EXPECT_TRUE(stopped) << c.entry;
    EXPECT_TRUE(contains(out, c.text)) << c.entry << "\n" << out;
  }
  // A static magnetic map switch clears the prefix kinds and the static
  // electric field; a filling field switches the field table on.
  reset_state();
  set_defaults();
  contrl.lefield = true;
  cavity.file_efield(1) = "te_sol.dat";
  cavity.nue(1) = 0;
  cavity.bz_stat(1) = true;
  local_cavity.t_dependence(1) = "fill    ";
  cavity.phi(0) = 90;
  write("te_sol.dat", "0 1\n1 1\n");
  run();
  EXPECT_TRUE(cavity.l_static_b(1));
  EXPECT_FALSE(cavity.l_te(1));
  EXPECT_FALSE(cavity.l_static_e(1));
  EXPECT_TRUE(cavity.l_fill(1) && cavity.l_time_dep && contrl.l_fields);
  EXPECT_DOUBLE_EQ(cavity.phi_deck(0), 90 * 3.14159265359 / 180);
}

// Laser kinds from the type word, window and window range.
TEST_F(ElementSetup, LaserTypesAndWindows) {
  Laser& l = laser;
  contrl.llaser = true;
  l.l_type(1) = "rpl";
  l.l_type(2) = "GLB_data";
  l.l_type(3) = "cw";
  l.l_window(1) = "blackman";
  l.l_window(2) = "Tukey";
  l.l_alpha(2) = 3;
  l.l_window(3) = "tukey";
  l.l_alpha(3) = 0;
  l.l_z1(1) = 0.1;
  l.l_z2(1) = 0.2;
  l.l_w1(2) = 0.3;
  l.l_w2(2) = 0.4;
  std::string out = run();
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(contains(out, " Laser:\n\n")) << out;
  // The radially polarised pulse has no wavelength: its set-up stops.
  EXPECT_TRUE(contains(out, "Error: laser 1 has no wavelength (L_LAM = 0)")) << out;
  EXPECT_EQ(l.n_laser, 3);
  EXPECT_EQ(l.l_typ(1), 1);
  EXPECT_EQ(l.l_typ(2), 2);
  EXPECT_EQ(l.l_typ(3), 0);
  EXPECT_EQ(l.n_lmap, 0);
  EXPECT_EQ(l.l_win(1), 1);
  EXPECT_EQ(l.l_win(2), 2);
  EXPECT_EQ(l.l_alpha(2), 1);
  EXPECT_EQ(l.l_talpha(2), 2);
  EXPECT_EQ(l.l_win(3), 0);
  EXPECT_EQ(l.l_w1(1), 0.1);
  EXPECT_EQ(l.l_w2(1), 0.2);
  EXPECT_EQ(l.l_w1(2), 0.3);
  EXPECT_EQ(l.l_w2(2), 0.4);

  reset_state();
  contrl.llaser = true;
  l.l_type(1) = "xyz";
  out = run();
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(contains(out, "     No type specified for laser\n")) << out;

  reset_state();
  contrl.llaser = true;
  l.l_type(1) = "maps/laser.data";
  out = run();
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(contains(out, "File maps/laser.data")) << out;
  EXPECT_TRUE(contains(out, " not found\n")) << out;
  EXPECT_EQ(l.l_typ(1), 3);
  EXPECT_EQ(l.l_map_no(1), 1);
}

// The reference species of the dipoles from "SPECIES".
TEST_F(ElementSetup, DipoleReferenceSpecies) {
  struct Case {
    const char* species;
    int ref;             // expected ref_species (without a stop)
    const char* stop;    // or the message of the stop
  } cases[] = {
      {"electrons", 1, nullptr},
      {"Positron", 2, nullptr},
      {"pr", 3, nullptr},
      {"HYDROGEN", 4, nullptr},
      {"ion3", 7, nullptr},
      {"ION10", 14, nullptr},
      {"muon", 9, nullptr},
      {"ion11", 0, " Error: Only ion numbers 1 to 10 valid\n Program stops\n"},
      {"ion0", 0, " Error: Only ion numbers 1 to 10 valid\n"},
      {"ion", 0, " Error: No ion type specified\n Program stops\n"},
      {"ion4", 0, " Error: No ion mass specified\n Program stops\n"},
      {"ion1x2", 0, "Error reading PARAMETERS ERROR"},
  };
  for (const Case& c : cases) {
    reset_state();
    contrl.ldipole = true;
    dipole.species = c.species;
    dipole.ref_species = 9;
    input.ion_mass(3) = 2.0e9;
    input.ion_mass(10) = 1.0e9;
    const std::string out = run();
    EXPECT_EQ(stopped, c.stop != nullptr) << c.species << "\n" << out;
    if (c.stop)
      EXPECT_TRUE(contains(out, c.stop)) << c.species << "\n" << out;
    else
      EXPECT_EQ(dipole.ref_species, c.ref) << c.species;
    EXPECT_TRUE(contains(out, " Dipole:\n\n")) << out;
  }
}

// Quadrupoles count while "Q_TYPE" is given or "Q_LENGTH" > 0; a type that
// names a profile ("DATA" in the file's own name) is sized, and the profiles
// get one slice per quadrupole number up to the last profile quadrupole.
TEST_F(ElementSetup, QuadrupoleCountAndProfiles) {
  Quad& q = quad;
  contrl.lquad = true;
  q.q_bore.fill(0.035);  // the deck default
  q.q_length(1) = 0.2;
  q.q_type(2) = padded("dir/q_data.txt");
  write("dir/q_data.txt", "0 1\n1 2\n2 1\n3 0\n");
  q.q_type(3) = padded("data_dir/quad.txt");  // the directory does not make it a profile
  q.q_length(3) = 0.2;
  q.q_length(5) = 0.1;                // after the gap: not counted
  const std::string out = run();
  EXPECT_FALSE(stopped) << out;
  EXPECT_TRUE(contains(out, " Quadrupole:\n\n")) << out;
  EXPECT_EQ(q.n_quad, 3);
  EXPECT_EQ(q.n_qfile, 1);
  EXPECT_EQ(q.n_qslice, 2);
  EXPECT_EQ(q.q_gfield.extent(3), 2);
  EXPECT_EQ(q.q_typ(2), 4);
  EXPECT_EQ(q.q_typ(3), 0);
  EXPECT_EQ(alloc_values.n_alloc, 5);
  EXPECT_EQ(temp_file.temp_len, 5);
  EXPECT_FALSE(temp_file.temp_buf.allocated());
}

// The model words of "Q_TYPE": the deck reader's profile count and the
// set-up's model code come from one classification, so a file named
// "doublet.data" is a doublet for both and is neither sized nor read.
TEST_F(ElementSetup, QuadrupoleTypesClassifyAlikeForSizingAndSetUp) {
  Quad& q = quad;
  contrl.lquad = true;
  q.q_bore.fill(0.035);  // the deck default
  const struct {
    const char* type;
    int code;
  } cases[] = {{"", 0}, {"skew", 1}, {"Doublet", 2}, {"triplet", 3}, {"q.data", 4}, {"doublet.data", 2}};
  int k = 0;
  for (const auto& c : cases) {
    ++k;
    q.q_type(k) = padded(c.type);
    q.q_length(k) = 0.3;
  }
  write("q.data", "-0.1 0.5\n0 1\n0.1 0.5\n");
  const std::string out = run();
  ASSERT_FALSE(stopped) << out;
  EXPECT_EQ(q.n_quad, 6);
  EXPECT_EQ(q.n_qfile, 1);
  EXPECT_EQ(q.n_qslice, 5);
  EXPECT_EQ(alloc_values.n_alloc, 4);
  for (k = 1; k <= 6; ++k) EXPECT_EQ(q.q_typ(k), cases[k - 1].code) << cases[k - 1].type;
  EXPECT_TRUE(contains(out, "Reading quadrupole field data from:    q.data")) << out;
  EXPECT_FALSE(contains(out, "doublet.data")) << out;
}

TEST_F(ElementSetup, SolenoidFilesAreSized) {
  contrl.lbfield = true;
  sol.file_bfield(1) = "sol1.dat";
  write("sol1.dat", "0 1\n1 1\n");
  sol.file_bfield(2) = "sol2.dat";
  write("sol2.dat", "0 1\n1 1\n2 1\n");
  temp_file.temp_len = 9;  // from an element kind handled before: kept
  const std::string out = run();
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(contains(out, " Solenoid:\n\n")) << out;
  EXPECT_EQ(sol.n_sol, 2);
  EXPECT_EQ(alloc_values.n_alloc, 4);
  EXPECT_EQ(sol.s_bfield.extent(1), 4);
  EXPECT_EQ(temp_file.temp_len, 9);
  EXPECT_EQ(temp_file.temp_buf.lbound(1), 0);
}

// Step-size zones of the lasers with "L_H", sorted by their start.
TEST_F(ElementSetup, LaserStepZonesSortedByStart) {
  Laser& l = laser;
  l.n_laser = 3;  // set up in an earlier pass
  l.l_z1(1) = 0.5, l.l_z2(1) = 0.8, l.l_h(1) = 1e-4;
  l.l_z1(2) = 0.2, l.l_z2(2) = 0.3, l.l_h(2) = 0;
  l.l_z1(3) = 0.1, l.l_z2(3) = 0.4, l.l_h(3) = 2e-4;
  input.h_min = 1e-5;
  input.h_max = 1e-3;
  run();
  EXPECT_FALSE(stopped);
  EXPECT_EQ(input.n_h_zone, 3);
  EXPECT_EQ(input.h_zone(1, 1), 0.1);
  EXPECT_EQ(input.h_zone(2, 1), 0.4);
  EXPECT_EQ(input.h_zone(3, 1), 2e-4);
  EXPECT_EQ(input.h_zone(1, 2), 0.5);
  EXPECT_EQ(input.h_zone(3, 2), 1e-4);
  EXPECT_EQ(input.h_min_save, 1e-5);
  EXPECT_EQ(input.h_max_save, 1e-3);
}

TEST_F(ElementSetup, ErrorTableNeedsTheErrorStudy) {
  contrl.errors = true;
  run();
  EXPECT_FALSE(contrl.errors);
}

}  // namespace
}  // namespace vorix
