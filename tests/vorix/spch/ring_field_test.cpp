// The field of the ring grid: its symmetries and splines for one charged
// cell, the transition at "Z_TRANS", and the field of whole bunches at
// particles against the closed forms of a uniformly charged sphere and of a
// Gaussian bunch at rest and moving.
#include "vorix/spch/ring_field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../diag/store_fixture.h"
#include "vorix/core/mg_fields.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/scalefac.h"
#include "vorix/core/spch.h"
#include "vorix/core/state.h"
#include "vorix/core/store.h"
#include "vorix/core/zdump.h"
#include "vorix/core/alloc_values.h"
#include "vorix/core/spch3d.h"
#include "vorix/deck/alloc.h"
#include "vorix/spch/setup_field.h"
#include "vorix/spch/space_charge.h"
#include "vorix/spch/splines.h"
#include "bunch_samples.h"
#include "ring_fixture.h"

namespace vorix {
namespace {

constexpr double mm = 1e-3;
using test::StoreParticle;
using test::halton;

struct Field {
  double er, ez, bfi;
};
Field field_at(double zrel, double r) {
  double er, efi, ez, br, bfi, bz;
  getsp_ch(zrel, r, er, efi, ez, br, bfi, bz);
  EXPECT_EQ(efi, 0.0);
  EXPECT_EQ(br, 0.0);
  EXPECT_EQ(bz, 0.0);
  return {er, ez, bfi};
}

// A grid from six particles, then the charge of one cell on the axis alone.
void one_charged_cell(bool linert) {
  make_grid(4, 6, linert);
  std::vector<StoreParticle> ps;
  for (int k = 0; k < 6; ++k) ps.push_back({0.2 * mm * k, 0, 0.6 * mm * k, 0, 0, 2, 0, -0.1});
  put_bunch(ps);
  setup_field();
  ASSERT_FALSE(contrl.l_few_part);
  spch.s_charge.fill(0);
  spch.s_charge(1, 1) = -0.5;
  const double dz = spch.z_bin(2) - spch.z_bin(1);
  pass_field(1, std::sqrt(5.0), 2, dz, 0);
  final_field(dz, 0);
}

// One charged cell on the axis, without mirror charges: Ez antisymmetric and
// Er symmetric about its column; with "LINERT" B_phi is beta gamma / gamma
// times Er and the other magnetic components stay zero.
TEST(RingField, OneChargedCellOnTheAxis) {
  for (bool linert : {false, true}) {
    SCOPED_TRACE(linert ? "LINERT" : "no LINERT");
    reset_state();
    one_charged_cell(linert);
    const auto& s = spch;
    for (int k = 1; k <= grid.nrad + 2; ++k) {
      EXPECT_EQ(s.ez(k, 1), 0.0);
      for (int t = 1; t <= 3; ++t) {
        EXPECT_EQ(s.ez(k, 1 + t), -s.ez(k, 1 - t)) << k << " " << t;
        EXPECT_EQ(s.er(k, 1 + t), s.er(k, 1 - t)) << k << " " << t;
      }
      EXPECT_LT(s.ez(k, 2), 0.0);  // a negative charge pulls along z towards itself
      EXPECT_LT(s.er(k, 1), 0.0);
    }
    if (linert) {
      for (int j = -2; j <= grid.nlong + 3; ++j)
        for (int k = 1; k <= grid.nrad + 2; ++k) {
          EXPECT_EQ(s.br(k, j), 0.0);
          EXPECT_EQ(s.bz(k, j), 0.0);
          EXPECT_NEAR(s.bfi(k, j), 2 / std::sqrt(5.0) * s.er(k, j), 1e-12 * std::abs(s.er(k, j)));
        }
      EXPECT_NE(s.bfi(1, 1), 0.0);
    }
  }
}

// Every piece along z passes through the node values at both ends of its
// interval, the quadratic end pieces through their anchor and their other
// node; the radial interpolation passes through the ring values.
TEST(RingField, SplinesReproduceTheNodeValues) {
  one_charged_cell(true);
  const auto& s = spch;
  const int n = grid.nlong;
  // Relative to the largest node value: the pieces are polynomials in
  // absolute z, whose terms cancel to the field near its zeros.
  double scale = 0;
  for (const double v : s.er) scale = std::max(scale, std::abs(v));
  for (const double v : s.ez) scale = std::max(scale, std::abs(v));
  auto close = [scale](double a, double b) { return std::abs(a - b) <= 1e-12 * scale; };
  const std::pair<const fortio::Array<double, 2>*, const fortio::Array<double, 3>*> fields[] = {
      {&s.er, &s.c_er}, {&s.ez, &s.c_ez}, {&s.bfi, &s.c_bfi}};
  for (auto [x, c] : fields) {
    for (int k = 1; k <= grid.nrad + 2; ++k) {
      for (int j = -1; j <= n + 1; ++j) {
        EXPECT_PRED2(close, poly(*c, k, j, s.z_binc(1, j)), (*x)(k, j)) << k << " " << j;
        EXPECT_PRED2(close, poly(*c, k, j, s.z_binc(1, j + 1)), (*x)(k, j + 1)) << k << " " << j;
      }
      EXPECT_PRED2(close, poly(*c, k, -2, s.z_binc(1, -1)), (*x)(k, -1));
      EXPECT_PRED2(close, poly(*c, k, -2, s.z_binc(1, -2)), (*x)(k, -2));
      EXPECT_PRED2(close, poly(*c, k, n + 2, s.z_binc(1, n + 2)), (*x)(k, n + 2));
      EXPECT_PRED2(close, poly(*c, k, n + 2, s.z_binc(1, n + 3)), (*x)(k, n + 3));
    }
  }
  // At a node plane, a particle on a ring node gets the node value.
  for (int j = 0; j <= n; ++j)
    for (int k = 1; k <= grid.nrad; ++k) {
      const Field f = field_at(s.z_binc(1, j), s.r_binc(1, k));
      EXPECT_PRED2(close, f.er, s.er(k, j)) << k << " " << j;
      EXPECT_PRED2(close, f.ez, s.ez(k, j)) << k << " " << j;
      EXPECT_PRED2(close, f.bfi, s.bfi(k, j)) << k << " " << j;
    }
  // Across the grid's end plane the pieces of one ring join.
  const double z = s.z_binc(1, 2);
  EXPECT_PRED2(close, poly(s.c_ez, 2, 1, z), poly(s.c_ez, 2, 2, z));
  double f;
  r_qspline(f, 1, 2, 4, 1, 2, s.r_binc(1, 3));
  EXPECT_PRED2(close, f, 4.0);
  r_qspline(f, 1, 2, 4, 1, 2, s.r_binc(1, 2));
  EXPECT_PRED2(close, f, 2.0);
}

// With "MERGE_1" = (1, 4, 2) on NLONG_IN = 10 the stored grid has 8 cells,
// the first two twice as long, with their nodes in their middles and the
// pieces along z through the merged node values.
TEST(RingField, MergedCellsGetOneNodeInTheirMiddle) {
  make_grid(4, 10);
  std::vector<StoreParticle> ps;
  for (int k = 0; k <= 20; ++k) ps.push_back({0.05 * mm * k, 0, 0.25 * mm * k, 0, 0, 1, 0, -0.1});
  put_bunch(ps);
  zdump.z_cathode = -1;
  contrl.l_merge = true;
  grid.n_merge = 1;
  grid.merge_tab(1, 1) = 1;
  grid.merge_tab(2, 1) = 2;
  grid.merge_tab(3, 1) = 1;
  setup_field();
  ASSERT_FALSE(contrl.l_few_part);
  EXPECT_EQ(grid.nlong, 8);
  const auto& s = spch;
  const double dz = 5 * mm / 10;
  EXPECT_NEAR(s.z_bin(2) - s.z_bin(1), 2 * dz, 1e-15);
  EXPECT_NEAR(s.z_bin(3) - s.z_bin(2), 2 * dz, 1e-15);
  EXPECT_NEAR(s.z_bin(4) - s.z_bin(3), dz, 1e-15);
  EXPECT_NEAR(s.z_bin(9), grid.z_front, 1e-15);
  EXPECT_NEAR(s.z_binc(1, 1), grid.z_back + dz, 1e-15);
  EXPECT_NEAR(s.z_binc(1, 2), grid.z_back + 3 * dz, 1e-15);
  EXPECT_NEAR(s.z_binc(1, 3), grid.z_back + 4.5 * dz, 1e-15);
  double q = 0;
  for (int j = 1; j <= 8; ++j)
    for (int i = 1; i <= 4; ++i) q += s.s_charge(i, j);
  EXPECT_NEAR(q, -2.1, 1e-12);
  for (int k = 1; k <= 6; ++k)
    for (int j = -1; j <= 9; ++j)
      EXPECT_NEAR(poly(s.c_ez, k, j, s.z_binc(1, j)), s.ez(k, j), 1e-9 * std::abs(s.ez(2, 2))) << k << " " << j;
}

// The transition at "Z_TRANS" for a bunch from z = 0 to 4 mm: a head behind
// it changes nothing; a head beyond it cuts the grid there and enters the
// mixed state while at least "MIN_GRID_TRANS" (1 mm) of the bunch is behind
// it; a shorter part behind it completes the switch to the 3D solver named by
// "L2D_3D" or "L2D_3DMG", and the call computes no ring-grid field.
TEST(RingField, TransitionAtZTrans) {
  struct Case {
    const char* what;
    double z_trans;  // [mm]
    bool mg;
    bool cut, mixed, switched;
  } cases[] = {
      {"head behind Z_TRANS", 10, false, false, false, false},
      {"head beyond, 3 mm behind", 3, false, true, true, false},
      {"0.5 mm behind: FFT solver", 0.5, false, true, false, true},
      {"0.5 mm behind: multigrid solver", 0.5, true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_state();
    make_grid(4, 8);
    std::vector<StoreParticle> ps;
    for (int k = 0; k <= 8; ++k) ps.push_back({0.1 * mm * k, 0, 0.5 * mm * k, 0, 0, 1, 0, -0.1});
    put_bunch(ps);
    // The 3D grid that the switch hands the bunch to.
    spch3d.nxf = spch3d.nyf = spch3d.nzf = 8;
    spch3d.nx0 = spch3d.ny0 = spch3d.nz0 = 2;
    spch3d.nx2 = spch3d.ny2 = spch3d.nz2 = 16;
    alloc_values.n_alloc = static_cast<int>(ps.size());
    alloc(15);
    alloc(13);
    alloc(24);
    if (c.mg) {
      mg_fields.n_mg_nodes = 17 * 17 * 17;
      mg_fields.n_mg_lines = 3 * 17;
      alloc(14);
    }
    zdump.z_cathode = -1;
    contrl.l_trans_prep = true;
    (c.mg ? contrl.l2d_3dmg : contrl.l2d_3d) = true;
    grid.z_trans = c.z_trans * mm;
    grid.min_grid_trans = 1 * mm;
    scalefac.gam0 = 3;
    spch.er.fill(7);
    spch.er_scale = 0.5;
    setup_field();
    const double zm = emitt.zmean(0);
    EXPECT_NEAR(grid.z_front, c.cut ? c.z_trans * mm - zm : 4 * mm - zm, 1e-15);
    EXPECT_EQ(contrl.l_transition, c.mixed);
    EXPECT_EQ(contrl.l_trans_prep, !c.switched);
    // A ring-grid field records its reference; the switch leaves none.
    EXPECT_EQ(scalefac.gam0, c.switched ? 0.0 : emitt.gam_mean);
    EXPECT_EQ(contrl.lspch3d, c.switched && !c.mg);
    EXPECT_EQ(contrl.l_did_2d_3d, c.switched && !c.mg);
    EXPECT_EQ(contrl.lspch3dmg, c.switched && c.mg);
    EXPECT_EQ(contrl.l_did_2d_3dmg, c.switched && c.mg);
    EXPECT_EQ(contrl.l2d_3d, !c.mg && !c.switched);
    EXPECT_EQ(contrl.l2d_3dmg, c.mg && !c.switched);
    if (c.switched) {
      EXPECT_EQ(spch.er(1, 1), 7.0);
      EXPECT_EQ(spch.er_scale, 0.5);
    } else {
      EXPECT_NE(spch.er(1, 1), 7.0);
      EXPECT_EQ(spch.er_scale, 1.0);
    }
  }
}

// Uniformly charged sphere at rest: 1 nC, radius a = 1 mm, 1e5 particles,
// NRAD = NLONG_IN = 30.  Inside, E = Q s / (4 pi eps0 a^3) = 8.98755e6 s/a V/m
// along r and along z; outside, 8.98755 / s^2 V/m (s in m).
TEST(RingField, UniformSphereAtRest) {
  make_grid(30, 30);
  const int n = 100000;
  const double a = 1 * mm, q = 1.0;
  std::vector<StoreParticle> ps;
  ps.reserve(n);
  for (int i = 1; i <= n; ++i) {
    const double rad = a * std::cbrt(halton(i, 2)), cth = 2 * halton(i, 3) - 1;
    const double phi = 2 * 3.141592653589793 * halton(i, 5), sth = std::sqrt(1 - cth * cth);
    ps.push_back({rad * sth * std::cos(phi), rad * sth * std::sin(phi), rad * cth, 0, 0, 0, 0, q / n});
  }
  put_bunch(ps);
  zdump.z_cathode = -1;
  setup_field();
  ASSERT_FALSE(contrl.l_few_part);
  EXPECT_NEAR(emitt.gam_mean, 1.0, 1e-15);
  const double zc = 0 - emitt.zmean(0);  // the sphere's centre in grid coordinates
  for (double s : {0.2, 0.35, 0.5, 0.65, 0.8}) {
    SCOPED_TRACE(testing::Message() << "s = " << s << " a");
    const double e = 8.98755e6 * s;
    const Field fr = field_at(zc, s * a);
    EXPECT_NEAR(fr.er, e, 0.03 * e);
    const Field fz = field_at(zc + s * a, 0);
    EXPECT_NEAR(fz.ez, e, 0.03 * e);
    EXPECT_NEAR(fz.er, 0.0, 1e-9 * e);
    const Field fb = field_at(zc - s * a, 0);
    EXPECT_NEAR(fb.ez, -e, 0.03 * e);
  }
  const double s = 1.05 * a, e = 8.98755 / (s * s);
  EXPECT_NEAR(field_at(zc, s).er, e, 0.05 * e);
}

// Gaussian bunch of 1 nC, rest-frame sigma_r = 1 mm (x and y), sigma_z = 3 mm:
// at rest Ez(0, 0, sigma_z) = 5.41821e5 V/m and Er(sigma_r, 0, 0) =
// 8.22056e5 V/m.  At gamma = 5 the laboratory bunch is 0.6 mm long, Er grows
// by gamma, Ez at z = 0.6 mm stays, and c B_phi = beta Er.  Each particle's
// charge fills the whole cell it is binned into, which lengthens the bunch by
// about a cell length squared over 6 in variance: with NLONG_IN = 30 over the
// bunch's 9 sigma_z that lowers Ez by 4 %, with 60 cells by 1 %.
TEST(RingField, GaussianBunchAtRestAndMoving) {
  struct Case {
    double gam;
    bool linert;
  } cases[] = {{1, false}, {5, false}, {5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "gamma " << c.gam << (c.linert ? ", LINERT" : ""));
    reset_state();
    make_grid(16, 60, c.linert);
    const int n = 100000;
    const double bg = std::sqrt(c.gam * c.gam - 1), sz = 3 * mm / c.gam;
    std::vector<StoreParticle> ps;
    ps.reserve(n);
    for (int i = 1; i <= n; ++i) {
      const auto r = test::round_gaussian_point(i, 1 * mm, sz);
      ps.push_back({r[0], r[1], r[2], 0, 0, bg, 0, 1.0 / n});
    }
    put_bunch(ps);
    zdump.z_cathode = -1;
    setup_field();
    ASSERT_FALSE(contrl.l_few_part);
    const double zc = -emitt.zmean(0);
    const double er = 8.22056e5 * c.gam, ez = 5.41821e5;
    const Field fr = field_at(zc, 1 * mm);
    EXPECT_NEAR(fr.er, er, 0.03 * er);
    EXPECT_NEAR(field_at(zc + sz, 0).ez, ez, 0.03 * ez);
    EXPECT_NEAR(field_at(zc - sz, 0).ez, -ez, 0.03 * ez);
    const double beta = bg / c.gam;
    EXPECT_NEAR(fr.bfi, beta * fr.er, 0.01 * std::abs(fr.er));
    if (!c.linert) { EXPECT_EQ(fr.bfi, emitt.beta_mean * fr.er); }
  }
}

}  // namespace
}  // namespace vorix
