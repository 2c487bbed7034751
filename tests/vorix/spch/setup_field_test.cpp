// The ring grid that moves with the bunch: its extent, rings and cells, and
// the binning of the particle charges into its ring cells.
#include "vorix/spch/setup_field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../diag/store_fixture.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/spch.h"
#include "vorix/core/state.h"
#include "vorix/core/store.h"
#include "vorix/core/zdump.h"
#include "vorix/deck/alloc.h"

namespace vorix {
namespace {

constexpr double mm = 1e-3;
using test::StoreParticle;

// Grid settings at the deck defaults, the arrays of allocation group 9 (and
// 10 for the multi-class mode) and the bunch in the store, with the bunch
// centre the beam moments would give (set here, not summed).
void make_grid(int nrad, int nlong_in, double cell_var = 2, bool linert = false) {
  grid.nrad = nrad;
  grid.nlong_in = nlong_in;
  grid.cell_var = cell_var;
  contrl.linert = linert;
  alloc(9);
  if (linert) alloc(10);
}

void put_bunch(const std::vector<StoreParticle>& ps, double xm = 0, double ym = 0, double zm = 0) {
  test::fill_store(ps);
  emitt.xmean(0) = xm;
  emitt.ymean(0) = ym;
  emitt.zmean(0) = zm;
}

StoreParticle at(double x, double z, int status = 5, double q = -0.1, double pz = 1) {
  return {x, 0, z, 0, 0, pz, 0, q, 1, status};
}

// Six active particles spanning z = 0 .. len and r = 0 .. rmax about the axis.
std::vector<StoreParticle> span(double len, double rmax) {
  return {at(0, 0), at(rmax, len), at(rmax / 2, len / 2), at(0, len / 3), at(-rmax / 3, len / 4),
          at(rmax / 4, 2 * len / 3)};
}

// Rings and cells: the ring widths w_j = w0 (1 + (c - 1)(N - j)/(N - 1)),
// ring 1 and the two rings beyond r_max c w0, w0 = 2 r_max / ((1 + c) N);
// the cell count from "NLONG_IN", "MIN_GRID" and "MIN_GRID_TRANS".
TEST(SetupField, RingsAndCells) {
  struct Case {
    const char* what;
    int nrad;
    double cell_var;
    int nlong_in;
    double min_grid, min_grid_trans;
    bool trans_pending, emission;
    double w1, wn;  // expected widths of rings 1 and NRAD over r_max
    int nlong;
    double dz;      // expected cell length [mm]
  } cases[] = {
      {"one ring", 1, 2, 10, 0, 0, false, false, 4.0 / 3, 4.0 / 3, 10, 1.0},
      {"equal rings", 5, 1, 10, 0, 0, false, false, 0.2, 0.2, 10, 1.0},
      {"CELL_VAR 2, NRAD 10", 10, 2, 10, 0, 0, false, false, 2.0 / 15, 1.0 / 15, 10, 1.0},
      {"MIN_GRID 4 mm", 10, 2, 10, 4 * mm, 0, false, false, 2.0 / 15, 1.0 / 15, 5, 2.0},
      {"NLONG_IN 2 capped", 3, 2, 2, 20 * mm, 0, false, false, 4.0 / 9, 2.0 / 9, 2, 5.0},
      {"NLONG_IN 1 capped", 3, 2, 1, 40 * mm, 0, false, false, 4.0 / 9, 2.0 / 9, 1, 10.0},
      {"MIN_GRID_TRANS", 3, 2, 10, 0, 3 * mm, true, false, 4.0 / 9, 2.0 / 9, 4, 2.5},
      {"MIN_GRID_TRANS not during emission", 3, 2, 10, 0, 3 * mm, true, true, 4.0 / 9, 2.0 / 9, 10,
       1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_state();
    make_grid(c.nrad, c.nlong_in, c.cell_var);
    grid.min_grid = c.min_grid;
    grid.min_grid_trans = c.min_grid_trans;
    grid.z_trans = 1;  // far ahead: only the cell rule of the pending transition acts
    contrl.l_trans_prep = c.trans_pending;
    contrl.l_emission = c.emission;
    zdump.z_cathode = 0;
    const double rmax = 3 * mm, len = 10 * mm;
    put_bunch(span(len, rmax), 0, 0, 4 * mm);
    setup_field();
    ASSERT_FALSE(contrl.l_few_part);
    EXPECT_DOUBLE_EQ(grid.r_max, rmax);
    const int n = c.nrad;
    const auto& rb = spch.r_bin;
    EXPECT_EQ(rb(1), 0.0);
    EXPECT_NEAR(rb(2) - rb(1), c.w1 * rmax, 1e-15);
    EXPECT_NEAR(rb(n + 1) - rb(n), c.wn * rmax, 1e-15);
    if (n > 1) { EXPECT_NEAR(rb(n + 1), rmax, 1e-15); }
    EXPECT_NEAR(rb(n + 2) - rb(n + 1), c.w1 * rmax, 1e-15);  // beyond the edge: the width of ring 1
    for (int k = 1; k <= n + 2; ++k) {
      const double next = k <= n + 1 ? rb(k + 1) : rb(k) + c.w1 * rmax;
      EXPECT_NEAR(spch.r_binc(1, k), (rb(k) + next) / 2, 1e-15) << k;
    }
    EXPECT_NEAR(spch.r_binc(1, 0), -c.w1 * rmax / 2, 1e-15);
    for (int k = 0; k <= n + 1; ++k) {
      const double rk = spch.r_binc(1, k), rk1 = spch.r_binc(1, k + 1);
      EXPECT_DOUBLE_EQ(spch.r_binc(2, k), rk1 - rk);
      EXPECT_DOUBLE_EQ(spch.r_binc(3, k), rk + rk1);
      EXPECT_DOUBLE_EQ(spch.r_binc(4, k), -std::pow(rk1 - rk, 3) / 2);
      EXPECT_DOUBLE_EQ(spch.r_binc(5, k), rk * rk);
      EXPECT_DOUBLE_EQ(spch.r_binc(6, k), rk * rk * rk);
    }
    EXPECT_EQ(grid.nlong, c.nlong);
    const double z_back = -4 * mm;  // the tail, here also the cathode
    EXPECT_DOUBLE_EQ(grid.z_back, z_back);
    EXPECT_DOUBLE_EQ(grid.z_front, 6 * mm);
    for (int j = -2; j <= grid.nlong + 3; ++j)
      EXPECT_NEAR(spch.z_bin(j), z_back + (j - 1) * c.dz * mm, 1e-15) << j;
  }
}

// Which particles set the grid's extent, and when no field follows.
TEST(SetupField, BunchExtent) {
  struct Case {
    const char* what;
    std::vector<StoreParticle> ps;
    bool emission, trans_pending;
    double z_back, z_front, r_max;  // [mm]
    bool no_field;
  } cases[] = {
      {"6 active", span(4 * mm, 1 * mm), false, false, -2, 2, 1, false},
      {"5 active", {at(0, 0), at(1 * mm, 4 * mm), at(0, 1 * mm), at(0, 2 * mm), at(0, 3 * mm)},
       false, false, -2, 2, 1, true},
      {"all at one z",  // the bunch mean z is theirs
       {at(0, 2 * mm), at(1 * mm, 2 * mm), at(0.5 * mm, 2 * mm), at(0, 2 * mm), at(0.2 * mm, 2 * mm),
        at(0.3 * mm, 2 * mm)},
       false, false, 0, 0, 1, true},
      {"all on the axis",
       {at(0, 0), at(0, 4 * mm), at(0, 1 * mm), at(0, 2 * mm), at(0, 3 * mm), at(0, 0.5 * mm)},
       false, false, -2, 2, 0, true},
      // Waiting particles (-3 to -1) widen the grid without counting or
      // setting its length, which starts at the cathode (z = 0); -5 does not.
      {"emission",
       {at(0, 1 * mm), at(1 * mm, 4 * mm), at(0.5 * mm, 3 * mm), at(0, 2 * mm), at(0.2 * mm, 3 * mm),
        at(0.3 * mm, 3.5 * mm), at(5 * mm, 0, -1), at(-4 * mm, 0, -2), at(2 * mm, 0, -3),
        at(9 * mm, 0, -5), at(9 * mm, 9 * mm, 1)},
       true, false, -2, 2, 5, false},
      {"emission, 5 active",
       {at(0, 1 * mm), at(1 * mm, 4 * mm), at(0.5 * mm, 3 * mm), at(0, 2 * mm), at(0.2 * mm, 3 * mm),
        at(5 * mm, 0, -1), at(5 * mm, 0, -1)},
       true, false, -2, 2, 5, true},
      // With a pending transition at 3 mm the particles from there on do not
      // widen the grid, and the head beyond it cuts the grid at Z_TRANS.
      {"pending transition",
       {at(0, 0), at(1 * mm, 2 * mm), at(0.5 * mm, 1 * mm), at(0, 2.5 * mm), at(3 * mm, 3 * mm),
        at(7 * mm, 4 * mm)},
       false, true, -2, 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_state();
    make_grid(4, 10);
    contrl.l_emission = c.emission;
    contrl.l_trans_prep = c.trans_pending;
    grid.z_trans = 3 * mm;
    zdump.z_cathode = 0;
    put_bunch(c.ps, 0, 0, 2 * mm);
    spch.s_charge.fill(7);
    setup_field();
    EXPECT_EQ(contrl.l_few_part, c.no_field);
    EXPECT_NEAR(grid.z_back, c.z_back * mm, 1e-15);
    EXPECT_NEAR(grid.z_front, c.z_front * mm, 1e-15);
    EXPECT_NEAR(grid.r_max, c.r_max * mm, 1e-15);
    if (c.no_field)
      EXPECT_EQ(spch.s_charge(1, 1), 7.0);  // the stored arrays keep their values
    else
      EXPECT_EQ(spch.er_scale, 1.0);
  }
}

// Cell of a position by plain search over the grid's boundaries.
int ring_of(double r) {
  int i = 1;
  while (i < grid.nrad && spch.r_bin(i + 1) <= r) ++i;
  return i;
}
int cell_of(double zeta) {
  int j = 1;
  while (j < grid.nlong && spch.z_bin(j + 1) <= zeta) ++j;
  return j;
}

// A bunch of particles spread over the cells, off the axis and off its centre
// (the axis at x = 1 mm, y = -1 mm): each charge lands whole in the cell that
// holds it, whatever cells the hints name.
TEST(SetupField, BinningFollowsThePositionsNotTheHints) {
  make_grid(6, 8);
  std::vector<StoreParticle> ps;
  for (int k = 0; k < 40; ++k) {
    const double a = 0.7 * k, rr = 0.1 * mm * (k % 11);
    ps.push_back({1 * mm + rr * std::cos(a), -1 * mm + rr * std::sin(a), 0.25 * mm * (k % 17), 0, 0,
                  1, 0, -0.01 * (1 + k % 3), 1, 5});
  }
  ps.push_back({20 * mm, 0, 0, 0, 0, 1, 0, -5, 1, 1});  // passive: no charge, no extent
  put_bunch(ps, 1 * mm, -1 * mm, 2 * mm);
  struct Hints {
    const char* what;
    int ring, cell;
  } hints[] = {{"none", 0, 0}, {"outermost", 6, 8}, {"far beyond", 1000, 1000}, {"negative", -50, -50}};
  fortio::Array<double, 2> first;
  for (const Hints& h : hints) {
    SCOPED_TRACE(h.what);
    for (int k = 0; k < input.n_part; ++k) {
      vector.ivec(4, k) = h.ring;
      vector.ivec(5, k) = h.cell;
    }
    setup_field();
    ASSERT_FALSE(contrl.l_few_part);
    fortio::Array<double, 2> expect({1, 6}, {1, 8});
    for (const StoreParticle& p : ps) {
      if (p.status < 2) continue;
      const double dx = p.x - 1 * mm, dy = p.y - (-1 * mm);
      const double r = std::sqrt(dx * dx + dy * dy);
      expect(ring_of(r), cell_of(p.z - 2 * mm)) += p.q;
    }
    for (int i = 1; i <= 6; ++i)
      for (int j = 1; j <= 8; ++j) EXPECT_DOUBLE_EQ(spch.s_charge(i, j), expect(i, j)) << i << " " << j;
    if (first.allocated()) {
      for (int i = 1; i <= 6; ++i)
        for (int j = 1; j <= 8; ++j) EXPECT_EQ(spch.s_charge(i, j), first(i, j));
    } else {
      first = spch.s_charge;
    }
  }
}

// Charges of both signs: the bunch charge is their sum, the mean momenta are
// weighted by |q|.
TEST(SetupField, MeanMomentaWeightTheChargeMagnitude) {
  make_grid(3, 4);
  std::vector<StoreParticle> ps = span(4 * mm, 1 * mm);
  for (int k = 0; k < 6; ++k) {
    const bool pos = k % 2 == 0;
    ps[k].q = pos ? 1.0 : -3.0;
    ps[k].pz = pos ? 1.0 : 5.0;
    ps[k].px = pos ? 0.2 : 0.0;
  }
  put_bunch(ps, 0, 0, 2 * mm);
  setup_field();
  const double pz = (3 * 1.0 + 9 * 5.0) / 12, px = 3 * 0.2 / 12;
  EXPECT_DOUBLE_EQ(emitt.qsum(0), 3 * 1.0 - 3 * 3.0);
  EXPECT_NEAR(emitt.gam_mean, std::sqrt(1 + px * px + pz * pz), 1e-14);
  EXPECT_NEAR(emitt.beta_mean, pz / std::sqrt(1 + px * px + pz * pz), 1e-14);
}

// The multi-class mode with "MELANGE" = 3: pass 1 bins status 3 and 5, pass 2
// status 7, pass 3 status 10; setup_field leaves the bunch values of its
// entry, and the charge grid holds the last pass.  Outside it every active
// status is binned.  In a mixed transition, particles ahead of "Z_TRANS"
// belong to the 3D grid.
TEST(SetupField, PassesSelectTheirClasses) {
  make_grid(3, 4, 2, true);
  std::vector<StoreParticle> ps = span(4 * mm, 1 * mm);
  const int status[] = {3, 5, 7, 10, 2, 4};
  const double charge[] = {-1, -2, -4, -8, -16, -32};
  for (int k = 0; k < 6; ++k) ps[k].status = status[k], ps[k].q = charge[k], ps[k].pz = k + 1;
  put_bunch(ps, 0, 0, 2 * mm);
  contrl.l_melange = true;
  contrl.melange = 3;
  emitt.qsum(0) = -99;
  emitt.gam_mean = 11;
  emitt.beta_mean = 0.5;
  setup_field();
  EXPECT_EQ(emitt.qsum(0), -99);
  EXPECT_EQ(emitt.gam_mean, 11);
  EXPECT_EQ(emitt.beta_mean, 0.5);
  auto total = [] {
    double q = 0;
    for (int i = 1; i <= grid.nrad; ++i)
      for (int j = 1; j <= grid.nlong; ++j) q += spch.s_charge(i, j);
    return q;
  };
  EXPECT_EQ(total(), -8);
  struct Pass {
    int pass;
    double q, pz;
  } passes[] = {{1, -3, (1 * 1 + 2 * 2) / 3.0}, {2, -4, 3}, {3, -8, 4}};
  for (const Pass& p : passes) {
    SCOPED_TRACE(p.pass);
    const PassMomenta m = bin_charge(p.pass);
    EXPECT_EQ(total(), p.q);
    EXPECT_EQ(emitt.qsum(0), p.q);
    EXPECT_DOUBLE_EQ(m.bgz, p.pz);
    EXPECT_DOUBLE_EQ(m.gam, std::sqrt(1 + p.pz * p.pz));
  }
  contrl.l_melange = false;
  bin_charge(1);
  EXPECT_EQ(total(), -63);
  contrl.l_transition = true;
  grid.z_trans = 3 * mm;  // particle 1 (z = 4 mm) is ahead
  bin_charge(1);
  EXPECT_EQ(total(), -61);
}

// A pass without charge gives gamma 1 and no motion.
TEST(SetupField, PassWithoutParticles) {
  make_grid(3, 4, 2, true);
  put_bunch(span(4 * mm, 1 * mm), 0, 0, 2 * mm);
  setup_field();
  contrl.l_melange = true;
  const PassMomenta m = bin_charge(2);  // no particle has status 7
  EXPECT_EQ(m.gam, 1.0);
  EXPECT_EQ(m.bgz, 0.0);
  EXPECT_EQ(emitt.gam_mean, 1.0);
  EXPECT_EQ(emitt.beta_mean, 0.0);
  EXPECT_EQ(emitt.qsum(0), 0.0);
}

}  // namespace
}  // namespace vorix
