/*
 * Runs the deck completion on the program's global state blocks and checks what it derives:
 * corrected grid sizes, switches that follow from other switches, printed warnings and fatal
 * stops. In most tests the helper `complete` restores the blocks, applies the defaults, lets a
 * lambda set what a deck would give, and runs `complete_deck` with the screen output captured. The
 * tests then read the results straight from the blocks, so the checks must come before the next
 * call resets them. Two tests go around the helper: one calls `fft_cell_number` directly, the
 * other expects an exception the helper does not catch.
 */
#include "vorix/core/stop.h"
#include "vorix/deck/completion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <string>

#include "vorix/core/bunch.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/fnames.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/mg_fields.h"
#include "vorix/core/spch3d.h"
#include "vorix/core/zdump.h"
#include "vorix/deck/defaults.h"

namespace vorix {
namespace {

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The search resumes one character after the last hit, so overlapping matches are counted too.
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// A pass's defaults, then `deck` sets what the deck would, then the
// completion runs; its screen output is returned.
template <class Deck>
std::string complete(Deck deck, bool* stopped = nullptr) {
  // The order matters: the reset removes what an earlier test left in the blocks, the defaults
  // fill them, and the deck's values must come last or the defaults would overwrite them.
  reset_state();
  set_defaults();
  deck();
  ::testing::internal::CaptureStdout();
  bool stop = false;
  // Just `ProgramStop` is turned into a flag. Another exception passes through and leaves the
  // capture open.
  try {
    complete_deck();
  } catch (const ProgramStop&) {
    stop = true;
  }
  // Text still in the stdio buffer has to reach the captured stream before the capture is closed.
  std::fflush(stdout);
  if (stopped) *stopped = stop;
  return ::testing::internal::GetCapturedStdout();
}

// The rounding is to the nearest power of two on a logarithmic scale. 90 and 91 lie on either side
// of 64 * sqrt(2) = 90.51, so they go to 64 and 128, although 91 is closer to 64 by plain
// distance. The return value reports the rounding alone: 3, 0 and -5 become 4 and still return
// false.
TEST(FftCellNumber, RaisedToFourAndRoundedToAPowerOfTwo) {
  struct Case {
    int given, result;
    bool changed;
  } cases[] = {{12, 16, true}, {6, 8, true},     {5, 4, true},       {3, 4, false},     {0, 4, false},
               {-5, 4, false}, {4, 4, false},    {8192, 8192, false}, {24, 32, true},   {22, 16, true},
               {90, 64, true}, {91, 128, true}};
  for (const Case& c : cases) {
    int n = c.given;
    EXPECT_EQ(fft_cell_number(n), c.changed) << c.given;
    EXPECT_EQ(n, c.result) << c.given;
  }
}

// The y axis goes from 3 to 4 cells without a warning, because raising to the minimum is not
// reported. Its oversize of 2 is then too large for 4 cells and falls to 1, as on z. The doubled
// sizes follow the corrected numbers: 12 becomes 16, so nx2 is 32.
TEST(DeckCompletion, FftGridWarnsForEveryResetAxis) {
  const std::string out = complete([] {
    contrl.lspch = contrl.lspch3d = true;
    spch3d.nxf = 12;
    spch3d.nyf = 3;
    spch3d.nzf = 4;
    spch3d.nx0 = 0;
    spch3d.ny0 = 2;
    spch3d.nz0 = 2;
  });
  EXPECT_EQ(spch3d.nxf, 16);
  EXPECT_EQ(spch3d.nyf, 4);
  EXPECT_EQ(spch3d.nzf, 4);
  EXPECT_EQ(spch3d.nx0, 1);
  EXPECT_EQ(spch3d.ny0, 1);
  EXPECT_EQ(spch3d.nz0, 1);
  EXPECT_EQ(spch3d.nx2, 32);
  EXPECT_EQ(spch3d.nz2, 8);
  EXPECT_FALSE(contrl.lmirror);
  EXPECT_NE(out.find("\n\n     WARNING: Reset transverse x grid cell number to:    16\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("transverse y grid"), std::string::npos) << out;
  EXPECT_NE(out.find("\n\n     WARNING: Reset to minimum oversize: Nx0 = 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n\n     WARNING: Reset to maximum possible oversize: Ny0 =     1\n\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("Reset to maximum possible oversize: Nz0 =     1"), std::string::npos) << out;
  // The four warnings are the x cell number, Nx0 raised to its minimum, and Ny0 and Nz0 lowered to
  // their maximum.
  EXPECT_EQ(input.n_warn, 4);
}

// Multigrid needs at least 8 cells but no power of two, so 12 stays and 4 becomes 8. A face counts
// as code 0 for a lone "d" in either case; "Dir" and "Open" give 1. Solver names are matched with
// their case, so "sor" is not recognised and the code 9 set beforehand survives.
TEST(DeckCompletion, MultigridRaisesCellNumbersToEightAndReadsFacesAndSolver) {
  struct Case {
    const char* face;
    const char* solver;
    int bc, code;
  } cases[] = {{"d", "MG", 0, 0}, {"D", "MGCG", 0, 1}, {"Dir", "CG", 1, 2}, {"Open", "SOR", 1, 3}, {"D", "sor", 0, 9}};
  for (const Case& c : cases) {
    const std::string out = complete([&] {
      contrl.lspch = contrl.lspch3dmg = true;
      spch3d.nxf = 12;
      spch3d.nyf = 4;
      spch3d.nzf = 8;
      // The text members have a fixed width, 10 for the face and 8 for the solver, and are filled
      // with blanks as a deck read would leave them.
      mg_fields.xlow_mg = std::string(c.face) + std::string(10 - std::string(c.face).size(), ' ');
      mg_fields.solver = std::string(c.solver) + std::string(8 - std::string(c.solver).size(), ' ');
      mg_fields.solver_code = 9;
      mg_fields.mg_state = 1;
    });
    EXPECT_EQ(spch3d.nxf, 12);
    EXPECT_EQ(spch3d.nyf, 8);
    EXPECT_EQ(spch3d.nzf, 8);
    // An axis of n cells has 2n + 1 nodes: 12, 8 and 8 cells give 25, 17 and 17. The node count is
    // their product, 7225, and the line count their sum, 59.
    EXPECT_EQ(mg_fields.n_mg_nodes, 25 * 17 * 17);
    EXPECT_EQ(mg_fields.n_mg_lines, 25 + 17 + 17);
    EXPECT_EQ(mg_fields.bc_xlow, c.bc) << c.face;
    EXPECT_EQ(mg_fields.bc_xupp, 1);
    EXPECT_EQ(mg_fields.solver_code, c.code) << c.solver;
    EXPECT_NE(out.find("WARNING: Reset transverse y grid cell number to:     8"), std::string::npos) << out;
    EXPECT_EQ(out.find("transverse x grid"), std::string::npos) << out;
    EXPECT_EQ(out.find("longitudinal grid"), std::string::npos) << out;
    EXPECT_GE(input.n_warn, 1);
  }
}

// A column holds first cell, last cell and cells per group. 1, 10, 2 yields a table entry starting
// at 1 with 2 cells in each of 4 groups, while 1, 9, 2 is refused. Filling the second column and
// leaving the first at its defaults is an error as well.
TEST(DeckCompletion, MergeColumns) {
  struct Case {
    int col;  // the MERGE_i given
    int a, b, m;
    bool error;
    int first, cells, groups;
  } cases[] = {{1, 1, 10, 2, false, 1, 2, 4},
               {1, 1, 9, 2, true, 0, 0, 0},
               {2, 1, 10, 2, true, 0, 0, 0},
               {1, 0, 9, 1, true, 0, 0, 0},
               {1, 3, 11, 3, true, 0, 0, 0},
               {1, 3, 8, 3, false, 3, 3, 1},
               // A column spanning the whole integer range is refused, not wrapped round.
               {1, -2147483647 - 1, 2147483647, 1, true, 0, 0, 0}};
  // In the last case the difference of the two limits is 4294967295, which in 32 bits would wrap
  // to -1, so the check has to notice the range before using such a difference.
  for (const Case& c : cases) {
    bool stopped = false;
    const std::string out = complete(
        [&] {
          contrl.lspch = true;
          auto& col = c.col == 1 ? merge_plot.merge_1 : merge_plot.merge_2;
          col(1) = c.a;
          col(2) = c.b;
          col(3) = c.m;
        },
        &stopped);
    EXPECT_EQ(stopped, c.error) << c.a << " " << c.b << " " << c.m;
    EXPECT_EQ(out.find("\n  Error in the definition of Merge arrays\n") != std::string::npos, c.error) << out;
    if (!c.error) {
      EXPECT_TRUE(contrl.l_merge);
      EXPECT_EQ(grid.n_merge, 1);
      EXPECT_EQ(grid.merge_tab(1, 1), c.first);
      EXPECT_EQ(grid.merge_tab(2, 1), c.cells);
      EXPECT_EQ(grid.merge_tab(3, 1), c.groups);
    }
  }
}

TEST(DeckCompletion, FatalChecks) {
  struct Case {
    // A plain function pointer is enough because these lambdas capture nothing; they write to
    // global blocks.
    void (*deck)();
    const char* lines;
  } cases[] = {
      {[] { zdump.n_check = 4051; },
       "\n  Number of requested output points is too high\n  Maximum is set to:        4050\n  Reduce number of "
       "points, or\n  increase parameter M_Zlist and recompile\n  Program stops\n"},
      {[] { zdump.zphase = 5000; }, "\n  Number of requested output points is too high\n"},
      {[] {
         contrl.lspch = true;
         grid.exp_control = 0;
       },
       "\n  ERROR: Exp_control is zero\n  Program stops\n"},
      {[] {
         contrl.lspch = true;
         grid.nlong_in = 0;
       },
       "\n  ERROR: One grid parameter is zero\n  Program stops\n"},
      {[] {
         contrl.lspch = contrl.l_curved_cathode = true;
         grid.r_zero = 0;
       },
       "\n  Error: R_zero = 0.0\n"},
  };
  // 4051 is one above the printed maximum of 4050. The expected text is searched for as a
  // fragment, since other output may precede it.
  for (const Case& c : cases) {
    bool stopped = false;
    const std::string out = complete(c.deck, &stopped);
    EXPECT_TRUE(stopped) << c.lines;
    EXPECT_NE(out.find(c.lines), std::string::npos) << out;
  }
}

TEST(DeckCompletion, TitleStepLimitsAndAutomaticLimits) {
  std::string out = complete([] {
    fnames.head = "Gun run" + std::string(143, ' ');
    input.h_max = 0.001;
    input.h_min = 0.002;
    input.z_min = 0.5;
  });
  // Searching backwards from position 0 finds the text only at the very start. The 150-character
  // title is printed cut to 80: 7 letters and 73 blanks.
  EXPECT_EQ(out.rfind("     Gun run" + std::string(73, ' ') + "\n\n Initialize element settings:\n", 0), 0u) << out;
  EXPECT_NE(out.find("\n\n     WARNING: H_min > H_max, reset H_min=H_max=   1.0000E-03\n\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("     neglecting space charge forces \n\n"), std::string::npos) << out;
  EXPECT_EQ(input.h_min, 0.001);
  EXPECT_EQ(input.n_warn, 1);
  EXPECT_EQ(input.z_min, 0.5);
  EXPECT_FALSE(contrl.l_zmin_auto);
  EXPECT_TRUE(contrl.l_zcath_auto);

  // Without a given z_min the automatic limit is on, and z_min takes the value of zstop and
  // z_first that of zstart. The warning from the first run must not carry over into the count.
  out = complete([] { zdump.zstop = 1.25; zdump.zstart = 0.25; });
  EXPECT_EQ(input.n_warn, 0);
  EXPECT_TRUE(contrl.l_zmin_auto);
  EXPECT_EQ(input.z_min, 1.25);
  EXPECT_EQ(input.z_first, 0.25);
}

TEST(DeckCompletion, DerivedSwitches) {
  complete([] {
    contrl.local_emit = contrl.t_phases = true;
    input.max_step = 10;
    input.step_max = 500;
    contrl.phases = true;
  });
  EXPECT_FALSE(contrl.local_emit);
  EXPECT_EQ(input.max_step, 500);
  EXPECT_EQ(input.n_warn, 1);
  EXPECT_FALSE(contrl.phases);

  // The same step numbers without the two switches of the first block: max_step keeps its 10.
  complete([] {
    input.max_step = 10;
    input.step_max = 500;
  });
  EXPECT_EQ(input.max_step, 10);

  // With sub_emits given, the crossing range is collapsed by moving its start to its end, and
  // l_cross stays off. The next block gives the range alone, which turns l_cross on and the
  // emittance switches with it.
  complete([] {
    contrl.sub_emits = true;
    input.cross_start = 1.0;
    input.cross_end = 2.0;
  });
  EXPECT_EQ(input.cross_start, 2.0);
  EXPECT_FALSE(contrl.l_cross);
  EXPECT_TRUE(contrl.l_sub_emit && contrl.emits);

  complete([] {
    input.cross_start = 1.0;
    input.cross_end = 2.0;
  });
  EXPECT_TRUE(contrl.l_cross && contrl.sub_emits && contrl.emits);

  for (bool lerror : {false, true}) {
    complete([&] {
      contrl.track_on_axis = true;
      contrl.lerror = lerror;
      contrl.emits = contrl.phases = contrl.tracks = contrl.larmors = contrl.tchecks = true;
    });
    EXPECT_FALSE(contrl.track_all);
    EXPECT_FALSE(contrl.emits || contrl.phases || contrl.tracks || contrl.larmors || contrl.tchecks);
    EXPECT_EQ(contrl.refs, !lerror);
  }

  struct Phase {
    bool auto_phase, phase_scan, lscan;
    int mode;
  } phases[] = {{true, false, false, 1}, {false, false, false, 0}, {true, true, false, 3},
                {false, true, false, 2}, {false, true, true, 0},   {true, true, true, 1}};
  // The mode is a sum: 1 for auto_phase plus 2 for phase_scan, where lscan cancels the 2. All
  // three switches on therefore give 1.
  for (const Phase& p : phases) {
    complete([&] {
      contrl.auto_phase = p.auto_phase;
      contrl.phase_scan = p.phase_scan;
      contrl.lscan = p.lscan;
    });
    EXPECT_EQ(contrl.phase_mode, p.mode);
  }

  complete([] {
    contrl.c99_emits = true;
    contrl.lsub_larmor = true;
    emitt.rot_ang = 0.3;
    contrl.high_res = true;
    bunch.debunch = 2.0;
  });
  EXPECT_TRUE(contrl.c_emits && contrl.emits && contrl.l_core_emit);
  EXPECT_TRUE(contrl.lsub_coup && contrl.l_larmor);
  EXPECT_FALSE(contrl.l_rot_ang);
  EXPECT_EQ(emitt.rot_ang, 0.0);
  EXPECT_TRUE(contrl.l_debunch);
  // The formats are blank-filled to 20 characters; high_res widens the fields from E12.4 to
  // E20.12.
  EXPECT_EQ(fnames.fmt_part, "(1P,8E20.12,2I4)    ");
  EXPECT_EQ(fnames.fmt_row9, "(1P,9E20.12)        ");

  complete([] {});
  EXPECT_EQ(fnames.fmt_part, "(1P,8E12.4,2I4)     ");
  EXPECT_EQ(fnames.fmt_row9, "(1P,9E12.4)         ");
}

TEST(DeckCompletion, AnalyticSpaceChargeReplacesTheGrid) {
  const std::string out = complete([] {
    contrl.lana = contrl.lspch = contrl.lgauss = true;
    grid.nrad = 0;  // no grid is set up, so no grid check
  });
  EXPECT_FALSE(contrl.lspch);
  EXPECT_NE(out.find("     space charge defocusing for a gaussian distribution\n\n"), std::string::npos) << out;
  // lspch ends up off here, as in a run without space charge, so the line about neglecting it must
  // be shown to be absent.
  EXPECT_EQ(count(out, "neglecting"), 0u);
}

}  // namespace
}  // namespace vorix

namespace vorix {
namespace {

// Grid sizes at the limits of the integers: an oversize too large for any
// grid is reset like any other, and a grid whose point count does not fit an
// integer ends the run as an allocation beyond memory does.
TEST(DeckCompletion, GridSizesAtTheIntegerLimits) {
  const std::string out = complete([] {
    contrl.lspch = contrl.lspch3d = true;
    spch3d.nx0 = 2000000000;
  });
  EXPECT_EQ(spch3d.nx0, 3);
  EXPECT_NE(out.find("Reset to maximum possible oversize: Nx0 =     3"), std::string::npos) << out;

  // The first case doubles to 2147483648, one more than a 32-bit integer holds. 2000 cells per
  // axis give 4001 nodes, whose cube is about 6.4e10.
  struct Case {
    bool fft;
    int nxf, nyf, nzf;
  } cases[] = {{true, 1073741824, 8, 8}, {false, 2000, 2000, 2000}, {false, 2147483647, 4, 4}};
  for (const Case& c : cases) {
    reset_state();
    set_defaults();
    contrl.lspch = true;
    (c.fft ? contrl.lspch3d : contrl.lspch3dmg) = true;
    spch3d.nxf = c.nxf;
    spch3d.nyf = c.nyf;
    spch3d.nzf = c.nzf;
    ::testing::internal::CaptureStdout();
    // `complete_deck` is called directly because `complete` would let std::bad_alloc escape with
    // the capture open, and a second capture cannot start until the first is closed.
    EXPECT_THROW(complete_deck(), std::bad_alloc) << c.nxf << " " << c.nyf;
    ::testing::internal::GetCapturedStdout();
  }
}

}  // namespace
}  // namespace vorix
