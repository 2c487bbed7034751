/*
 * Drives alloc through sequences of calls and checks which array groups exist afterwards and with
 * which bounds. A step first writes sizes and switches into the global state and then passes a
 * group code to alloc, so later steps inherit what earlier ones left there. The table of cases
 * feeds one parameterised test, which compares the flags of codes 1 to 25 and then runs the case's
 * own check on the arrays. Separate tests cover what the table can't express: storage kept between
 * calls, a pointer that shares another array's storage, and sizes too large to allocate.
 */
#include "vorix/deck/alloc.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <set>
#include <vector>

#include "vorix/core/alloc_values.h"
#include "vorix/core/c_aperture.h"
#include "vorix/core/cavity.h"
#include "vorix/core/cavity3d.h"
#include "vorix/core/contrl.h"
#include "vorix/core/coreemit.h"
#include "vorix/core/curve_cath.h"
#include "vorix/core/femcavity.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/laser.h"
#include "vorix/core/laser_map.h"
#include "vorix/core/mg_fields.h"
#include "vorix/core/plasmacavity.h"
#include "vorix/core/quad.h"
#include "vorix/core/sol.h"
#include "vorix/core/spch.h"
#include "vorix/core/spch3d.h"
#include "vorix/core/store.h"

namespace vorix {
namespace {

// One call of alloc with the sizes and switches its caller sets first.
struct Step {
  // Runs just before alloc(code), because alloc takes its sizes and switches from the globals and
  // not from arguments.
  std::function<void()> set;
  int code;
};

// A whole scenario: the steps run in order, and flags and check describe the state after the last
// one. Intermediate states are not looked at.
struct AllocCase {
  const char* what;
  std::vector<Step> steps;
  std::set<int> flags;          // the flags set afterwards; every other flag is clear
  std::function<void()> check;  // the arrays afterwards
  friend void PrintTo(const AllocCase& c, std::ostream* os) { *os << c.what; }
};

// For steps that rely on the sizes and switches already in the globals.
void nothing() {}

// Compares the bounds of the listed dimensions, which lbound and ubound count from 1. Further
// dimensions of the array would go unnoticed, so list them all. The ASSERT leaves this helper
// alone; the calling check carries on with its next line.
template <class A>
void expect_bounds(const A& a, std::vector<std::pair<long, long>> b) {
  ASSERT_TRUE(a.allocated());
  for (std::size_t d = 0; d < b.size(); ++d) {
    EXPECT_EQ(a.lbound(static_cast<int>(d + 1)), b[d].first) << "dimension " << d + 1;
    EXPECT_EQ(a.ubound(static_cast<int>(d + 1)), b[d].second) << "dimension " << d + 1;
  }
}

// The smallest cylindrical grid, which makes the fixed margins around the field arrays visible in
// the expected bounds.
void grid_1x1() {
  grid.nrad = 1;
  grid.nlong_in = 1;
}
// Sets the derived sizes along with n, since alloc is called here without the code that normally
// computes them. With n = 4 the doubled grid has 8 cells and 9 nodes a side, hence 3 * 9 = 27
// lines and 9 * 9 * 9 = 729 nodes.
void grid_3d(int n) {
  spch3d.nxf = spch3d.nyf = spch3d.nzf = n;
  spch3d.nx2 = spch3d.ny2 = spch3d.nz2 = 2 * n;
  mg_fields.n_mg_lines = 3 * (2 * n + 1);
  mg_fields.n_mg_nodes = (2 * n + 1) * (2 * n + 1) * (2 * n + 1);
}
// The store has n columns numbered from 0, n_real rows of reals and n_int rows of integers.
void store_shape(int n, int n_real, int n_int) {
  alloc_values.n_alloc = n;
  input.n_real = n_real;
  input.n_int = n_int;
}
void all_companions() {
  contrl.local_emit = contrl.c_emits = contrl.l_secondary = contrl.l_cross = true;
}
// The calls for the store and its companions, in code order. All six are made whatever the
// switches say, so a companion that is switched off must come out absent. It has to be defined
// above the table, which copies it during static initialisation.
const std::vector<Step> particle_read = {{nothing, 19}, {nothing, 20}, {nothing, 21},
                                         {nothing, 22}, {nothing, 23}, {nothing, 24}};
// Takes first by value, so the shared step lists stay unchanged when a case extends them.
std::vector<Step> then(std::vector<Step> first, const std::vector<Step>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

// Turns on what codes 8 to 11 depend on; np_caco = 4 gives the 4 by 4 cathode matrices.
void all_cylindrical() {
  grid_1x1();
  contrl.linert = contrl.lmirror = true;
  curve_cath.np_caco = 4;
}

// Building the table merely stores the lambdas; they touch the globals when their test runs. A new
// case needs its complete set of flags, because a flag that is set but not listed fails too.
const std::vector<AllocCase> cases = {
    {"aperture tables: rows, two columns, one table per aperture",
     {{[] { alloc_values.n_alloc = 11; c_aperture.n_ap = 3; }, 2}},
     {2},
     [] { expect_bounds(c_aperture.ap_tab, {{1, 11}, {1, 2}, {1, 3}}); }},
    {"a count that drops to zero frees the group and leaves it absent",
     {{[] { alloc_values.n_alloc = 11; c_aperture.n_ap = 3; }, 2},
      {[] { c_aperture.n_ap = 0; }, 2}},
     {},
     [] { EXPECT_FALSE(c_aperture.ap_tab.allocated()); }},
    {"a switch that is off frees the group (LINERT)",
     {{[] { grid_1x1(); contrl.linert = true; }, 10}, {[] { contrl.linert = false; }, 10}},
     {},
     [] { EXPECT_FALSE(spch.br.allocated()); EXPECT_FALSE(spch.mel_mirror.allocated()); }},
    {"a group called again is created with the new sizes",
     {{[] { alloc_values.n_alloc = 5; cavity.n_cav = 2; }, 3},
      {[] { alloc_values.n_alloc = 7; cavity.n_cav = 4; }, 3},
      {[] { alloc_values.n_alloc = 20; sol.n_sol = 1; }, 7},
      {[] { quad.n_qfile = 1; quad.n_qslice = 2; }, 6}},
     {3, 6, 7},
     [] {
       // The second call wins: 7 rows and 4 cavities, not 5 and 2. n_alloc is shared between
       // groups, so the table for code 6 still gets the 20 rows set for code 7.
       expect_bounds(cavity.field_table, {{1, 7}, {1, 5}, {1, 4}});
       expect_bounds(sol.s_bfield, {{1, 20}, {1, 5}, {1, 1}});
       expect_bounds(quad.q_gfield, {{1, 20}, {1, 3}, {1, 2}});
     }},
    {"cylindrical grid of one ring and one cell",
     {{all_cylindrical, 9}, {nothing, 10}, {nothing, 11}, {nothing, 8}},
     {8, 9, 10, 11},
     [] {
       // One ring and one cell still give er the bounds 1 to 3 and -2 to 4, because the fields
       // reach beyond the grid, while s_charge below has a single element.
       expect_bounds(spch.er, {{1, 3}, {-2, 4}});
       expect_bounds(spch.c_ez, {{1, 4}, {1, 3}, {-2, 4}});
       expect_bounds(spch.msk, {{-2, 4}});
       expect_bounds(spch.r_binc, {{1, 6}, {0, 3}});
       expect_bounds(spch.z_binc, {{1, 6}, {-3, 4}});
       expect_bounds(spch.s_charge, {{1, 1}, {1, 1}});
       expect_bounds(spch.c_bfi, {{1, 4}, {1, 3}, {-2, 4}});
       expect_bounds(spch.beta_fi, {{1, 1}, {1, 1}});
       expect_bounds(spch.mer_gen, {{1, 3}, {-1, 5}});
       expect_bounds(curve_cath.cath_con, {{1, 4}, {1, 4}});
       expect_bounds(curve_cath.matrix_a, {{1, 4}, {1, 4}});
     }},
    {"the 3D grid fields free the cylindrical groups and the curved cathode",
     {{all_cylindrical, 9}, {nothing, 10}, {nothing, 11}, {nothing, 8}, {[] { grid_3d(4); }, 12},
      {nothing, 13}},
     {12, 13},
     [] {
       // Code 12 must release codes 8 to 11 itself; no step here switches them off.
       EXPECT_FALSE(spch.er.allocated());
       EXPECT_FALSE(spch.br.allocated());
       EXPECT_FALSE(spch.mer_gen.allocated());
       EXPECT_FALSE(curve_cath.matrix_a.allocated());
       // For n = 4 the field has n + 1 = 5 points a side, the charge array 2n = 8, and the work
       // array 2 * 8 = 16 elements.
       expect_bounds(spch3d.sc3exg, {{1, 5}, {1, 5}, {1, 5}});
       expect_bounds(spch3d.rho, {{1, 8}, {1, 8}, {1, 8}});
       expect_bounds(spch3d.rhoxtr, {{1, 8}, {1, 8}, {1, 8}});
       expect_bounds(spch3d.rtmp, {{1, 16}});
     }},
    {"the cylindrical grid frees the 3D fields, the FFT and the multigrid arrays",
     {{[] { grid_3d(4); }, 12}, {nothing, 13}, {grid_1x1, 9}},
     {9},
     [] {
       EXPECT_FALSE(spch3d.sc3exg.allocated());
       EXPECT_FALSE(spch3d.rho.allocated());
       // grn points at rho, so it has to be cleared when rho is freed or it would dangle.
       EXPECT_EQ(spch3d.grn, nullptr);
     }},
    {"multigrid after FFT frees the FFT arrays and clears grn",
     {{[] { grid_3d(4); }, 12}, {nothing, 13}, {nothing, 14}},
     {12, 14},
     [] {
       EXPECT_FALSE(spch3d.rho.allocated());
       EXPECT_EQ(spch3d.grn, nullptr);
       // The 27 lines and 729 nodes that grid_3d(4) works out.
       expect_bounds(mg_fields.mg_lines, {{1, 27}});
       expect_bounds(mg_fields.mg_rho, {{1, 729}});
     }},
    {"FFT after multigrid frees the multigrid arrays",
     {{[] { grid_3d(4); }, 12}, {nothing, 14}, {nothing, 13}},
     {12, 13},
     [] {
       EXPECT_FALSE(mg_fields.mg_lines.allocated());
       // Code 13 sets the pointer again after the multigrid arrays have gone.
       EXPECT_EQ(spch3d.grn, &spch3d.rho);
     }},
    {"the transition creates the 3D fields beside the cylindrical grid",
     {{all_cylindrical, 9}, {nothing, 10}, {[] { grid_3d(4); }, 15}, {nothing, 13}},
     {9, 10, 12, 13},
     [] {
       // Code 15 raises flag 12 and not one of its own. Unlike code 12, it leaves er in place, so
       // both field sets exist together.
       expect_bounds(spch.er, {{1, 3}, {-2, 4}});
       expect_bounds(spch3d.sc3ezg, {{1, 5}, {1, 5}, {1, 5}});
     }},
    {"3D field maps: n_mafxyz is set, a zero grid size gives an empty dimension",
     {{[] {
         cavity3d.m_maf = 2;
         alloc_values.n_mafx = 0;
         alloc_values.n_mafy = 3;
         alloc_values.n_mafz = 5;
       },
       4}},
     {4},
     [] {
       // alloc derives this size itself: 0 + 3 + 5 = 8.
       EXPECT_EQ(alloc_values.n_mafxyz, 8);
       expect_bounds(cavity3d.eq3dxyz, {{1, 8}, {1, 2}});
       // An upper bound of 0 under a lower bound of 1 makes the extent zero. The array counts as
       // allocated but has no elements.
       expect_bounds(cavity3d.bzcofld, {{1, 0}, {1, 3}, {1, 5}, {1, 2}});
       EXPECT_EQ(cavity3d.exfld.size(), 0u);
       expect_bounds(cavity3d.lbco, {{1, 2}});
     }},
    {"laser maps count their grid from 0: a zero size gives one point",
     {{[] {
         laser.n_lmap = 2;
         alloc_values.n_mafx = 0;
         alloc_values.n_mafy = 2;
         alloc_values.n_mafz = 3;
         alloc_values.n_mafl = 4;
       },
       1}},
     {1},
     [] {
       // Here the lower bound is 0, so size 0 means the single index 0 and size 3 means four
       // points. The last two dimensions count from 1.
       expect_bounds(laser_map.las_fldi, {{0, 0}, {0, 2}, {0, 3}, {1, 4}, {1, 2}});
       expect_bounds(laser_map.k_map, {{1, 4}, {1, 2}});
       expect_bounds(laser_map.ldz, {{1, 2}});
     }},
    {"plasma a0 maps count their grid from 0",
     {{[] {
         cavity.n_a0_map = 1;
         alloc_values.n_plasx = 0;
         alloc_values.n_plasy = 6;
         alloc_values.n_plasz = 2;
       },
       25}},
     {25},
     [] {
       // The same size 0 that empties a field map of code 4 leaves one point here.
       expect_bounds(plasmacavity.a0_map, {{0, 0}, {0, 6}, {0, 2}, {1, 1}});
       expect_bounds(plasmacavity.pdz, {{1, 1}});
     }},
    {"finite-element cavities; the group's clean-up frees the hash too",
     {{[] {
         cavity.n_fem = 2;
         alloc_values.n_tri = 7;
         alloc_values.n_cur = 3;
       },
       5},
      {[] { femcavity.myhash.allocate({1, 10}, {1, 2}); }, 5}},
     {5},
     [] {
       // Code 5 frees the hash but doesn't create it, so the second step allocates it by hand to
       // have something to free.
       EXPECT_FALSE(femcavity.myhash.allocated());
       // The extents 500 and 70 are fixed; n_tri = 7 and n_cur = 3 size the two arrays below.
       expect_bounds(femcavity.mytri, {{1, 500}, {1, 70}, {1, 2}, {1, 2}});
       expect_bounds(femcavity.fit_triang, {{1, 7}, {1, 10}, {1, 2}});
       expect_bounds(femcavity.curvboun, {{1, 3}, {1, 4}, {1, 2}});
       expect_bounds(fem_cavity.fem_rmax, {{1, 2}});
     }},
    {"no finite-element cavity: the arrays and the hash are freed",
     {{[] { cavity.n_fem = 1; }, 5},
      {[] { femcavity.myhash.allocate({1, 10}, {1, 1}); cavity.n_fem = 0; }, 5}},
     {},
     [] {
       // The hash must go even though no new cavity arrays are made after it.
       EXPECT_FALSE(femcavity.myhash.allocated());
       EXPECT_FALSE(femcavity.ntriangle.allocated());
     }},
    {"particle store for N columns with the plain companion",
     then({{[] { store_shape(6, 9, 5); }, 0}}, particle_read),
     {19, 24},
     [] {
       expect_bounds(vector.pvec, {{1, 9}, {0, 5}});
       // The work vector has ten elements although n_real is 9, whereas rvec_in follows n_real.
       expect_bounds(vector.yvec, {{1, 10}});
       expect_bounds(vector.rvec_in, {{1, 9}});
       expect_bounds(vector.ivec, {{1, 5}, {0, 5}});
       expect_bounds(vector.iyvec, {{1, 5}});
       expect_bounds(vector.ivec_in, {{1, 5}});
       expect_bounds(spch3d.r_part, {{1, 3}, {0, 5}});
       EXPECT_FALSE(vector.pvec_loc.allocated());
       EXPECT_FALSE(coreemit.i_arrx.allocated());
     }},
    {"particle store with every companion switched on",
     then({{[] { store_shape(4, 10, 6); all_companions(); }, 0}}, particle_read),
     {19, 20, 21, 22, 23, 24},
     [] {
       expect_bounds(vector.pvec, {{1, 10}, {0, 3}});
       expect_bounds(vector.ivec_in, {{1, 6}});
       // These companions share the store's column numbers, 0 to 3 for four particles. The
       // coreemit arrays count the same four from 1.
       expect_bounds(vector.pvec_loc, {{1, 8}, {0, 3}});
       expect_bounds(coreemit.cemitz, {{1, 4}});
       expect_bounds(coreemit.i_arrz, {{1, 4}});
       expect_bounds(c_aperture.start_status, {{0, 3}});
       expect_bounds(crossover.lcross, {{0, 3}});
       expect_bounds(crossover.quadrant2, {{0, 3}});
     }},
    {"companions switched off at the next read are freed",
     then(then({{[] { store_shape(4, 9, 5); all_companions(); }, 0}}, particle_read),
          then({{[] { contrl = Contrl{}; contrl.l_core_emit = true; }, 0}}, particle_read)),
     {19, 21, 24},
     [] {
       // The fresh Contrl clears all four switches. l_core_emit alone is then enough for code 21,
       // which c_emits had asked for in the first read.
       EXPECT_FALSE(vector.pvec_loc.allocated());
       EXPECT_FALSE(c_aperture.start_status.allocated());
       EXPECT_FALSE(crossover.lcross.allocated());
       expect_bounds(coreemit.percx, {{1, 4}});
     }},
    {"an empty store: no columns, the work vector still has ten elements",
     then({{[] { store_shape(0, 9, 5); }, 0}}, particle_read),
     {19, 24},
     [] {
       // Upper bound -1 is how zero columns look when counting starts at 0. The store is still
       // allocated and flag 19 is set.
       expect_bounds(vector.pvec, {{1, 9}, {0, -1}});
       EXPECT_EQ(vector.pvec.size(), 0u);
       expect_bounds(vector.yvec, {{1, 10}});
     }},
    {"codes without a group change nothing",
     {{[] { alloc_values.n_alloc = 4; c_aperture.n_ap = 1; }, 2},
      {nothing, 0}, {nothing, 16}, {nothing, 17}, {nothing, 18}, {nothing, 26}, {nothing, -3}},
     {2},
     [] { expect_bounds(c_aperture.ap_tab, {{1, 4}, {1, 2}, {1, 1}}); }},
};

class AllocGroups : public ::testing::TestWithParam<AllocCase> {};

TEST_P(AllocGroups, CallSequenceGivesState) {
  for (const Step& s : GetParam().steps) {
    s.set();
    alloc(s.code);
  }
  // Codes outside the case's set must be clear, so a call that creates or keeps a group it should
  // not is caught here.
  for (int k = 1; k <= 25; ++k)
    EXPECT_EQ(alloc_values.l_alloc[k], GetParam().flags.count(k) == 1) << "flag of code " << k;
  GetParam().check();
}

// Names come from the index because googletest accepts only letters, digits and underscores there,
// and the descriptions contain spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Sequences, AllocGroups, ::testing::ValuesIn(cases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Code 19 keeps the store, storage and contents, while its shape is unchanged.
TEST(Alloc, ParticleStoreKeptWhileItsShapeIsUnchanged) {
  // The shape asked for by the second call; the first is 5 columns, 9 real rows and 5 integer
  // rows.
  struct Change {
    const char* what;
    int n, n_real, n_int;
    bool kept;
  };
  for (const Change& c : {Change{"same shape", 5, 9, 5, true}, Change{"more columns", 6, 9, 5, false},
                          Change{"Larmor row", 5, 10, 5, false},
                          Change{"local-plane row", 5, 9, 6, false}}) {
    reset_state();
    store_shape(5, 9, 5);
    alloc(19);
    // Marks the last column, number 4 of 0 to 4, so that kept contents can be told from a new
    // store, which starts at zero.
    vector.pvec(7, 4) = 2.5;
    vector.ivec(3, 4) = -1;
    const double* storage = vector.pvec.data();
    store_shape(c.n, c.n_real, c.n_int);
    alloc(19);
    EXPECT_TRUE(alloc_values.l_alloc[19]) << c.what;
    EXPECT_EQ(vector.pvec.extent(1), c.n_real) << c.what;
    EXPECT_EQ(vector.ivec.extent(2), c.n) << c.what;
    // Addresses are compared just for the kept store: a new allocation may land on the address
    // that was freed, so a differing pointer would prove nothing.
    if (c.kept) {
      EXPECT_EQ(vector.pvec.data(), storage) << c.what;
      EXPECT_EQ(vector.pvec(7, 4), 2.5) << c.what;
      EXPECT_EQ(vector.ivec(3, 4), -1) << c.what;
    } else {
      EXPECT_EQ(vector.pvec(7, 4), 0.0) << c.what;  // created anew
    }
  }
}

// Both names must reach the same element, so a write through grn shows up in rho without a copy.
TEST(Alloc, GrnSharesTheStorageOfRho) {
  grid_3d(4);
  alloc(13);
  (*spch3d.grn)(3, 2, 7) = {1.5, -2.0};
  EXPECT_EQ(spch3d.rho(3, 2, 7), std::complex<double>(1.5, -2.0));
  EXPECT_EQ(&(*spch3d.grn)(1, 1, 1), &spch3d.rho(1, 1, 1));
}

TEST(Alloc, SizeBeyondMemoryEndsTheRun) {
  // A laser map of 100001^4 points overflows a 64-bit byte count, one of
  // 10001^4 points is beyond any address space: both end the run.
  for (int n : {100000, 10000}) {
    reset_state();
    laser.n_lmap = 1;
    // The grid counts from 0, so n = 100000 gives 100001 points a side, about 1e20 in all, which
    // is already more than 2^64 (about 1.8e19).
    alloc_values.n_mafx = alloc_values.n_mafy = alloc_values.n_mafz = alloc_values.n_mafl = n;
    EXPECT_THROW(alloc(1), std::bad_alloc) << n;
    // The flag may be raised only after the allocation has succeeded; otherwise a later call would
    // take the group for present.
    EXPECT_FALSE(alloc_values.l_alloc[1]);
  }
}

}  // namespace
}  // namespace vorix
