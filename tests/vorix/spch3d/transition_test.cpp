// The transition zone at "Z_TRANS": the plane that divides the 3D tables,
// and the combined field of a bunch that straddles the plane against the
// 3D field of the whole bunch, with the FFT and with the multigrid solver.
#include "vorix/spch3d/transition.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "vorix/core/alloc_values.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/mg_fields.h"
#include "vorix/core/spch.h"
#include "vorix/core/spch3d.h"
#include "vorix/core/state.h"
#include "vorix/core/store.h"
#include "vorix/core/zdump.h"
#include "vorix/deck/alloc.h"
#include "vorix/spch/setup_field.h"
#include "vorix/spch/space_charge.h"
#include "vorix/spch3d/fft_field.h"
#include "vorix/spch3d/interpolate.h"
#include "vorix/spch3d/multigrid_field.h"
#include "../spch/ring_fixture.h"

namespace vorix {
namespace {

// Planes at zgmi + (K - 1) h; the quotient is truncated toward zero.
TEST(Transition, PlaneAtOrJustBehindZTrans) {
  const double zgmi = -0.004, h = 0.5e-3;
  struct Case {
    double zt;
    int k0;
  };
  for (const Case c : {Case{zgmi + 4 * h, 5},            // on plane 5: planes 6.. get the tail field
                       Case{zgmi + 4.6 * h, 5},          // between planes 5 and 6
                       Case{zgmi - 0.4 * h, 1},          // less than one step behind plane 1
                       Case{zgmi - 1.5 * h, 0},          // more than one step behind: plane 1 too
                       Case{zgmi + 31 * h, 32}}) {       // on the last plane of 32: none
    EXPECT_EQ(transition_plane(c.zt, zgmi, 1 / h), c.k0) << c.zt;
  }
}

// A Gaussian bunch (sigma_r 1 mm, sigma_z 2 mm) in the store, moving with
// beta*gamma = bg along z, its centre at 0.1 m.
void gaussian_bunch(int n, double bg, bool mg = false) {
  reset_state();
  make_grid(16, 40);
  std::mt19937 gen(11);
  std::normal_distribution<double> g(0, 1);
  std::vector<test::StoreParticle> ps(n);
  for (auto& p : ps) {
    double x, y, z;
    do x = g(gen), y = g(gen), z = g(gen);
    while (x * x + y * y > 9 || z * z > 9);
    p = {1e-3 * x, 1e-3 * y, 0.1 + 2e-3 * z, 0, 0, bg, 0, -1.0 / n, 1, 5};  // 1 nC
  }
  put_bunch(ps);
  emitt.gam_mean = std::sqrt(1 + bg * bg);
  emitt.beta_mean = bg / emitt.gam_mean;
  alloc_values.n_alloc = n;
  Spch3d& s = spch3d;
  s.nxf = s.nyf = s.nzf = 32;
  s.nx0 = s.ny0 = s.nz0 = 2;
  s.nx2 = s.ny2 = s.nz2 = 64;
  alloc(15);
  alloc(24);
  if (mg) {
    MgFields& m = mg_fields;
    m.n_mg_nodes = 65 * 65 * 65;
    m.n_mg_lines = 3 * 65;
    m.mg_error = 1e-6;
    m.bc_xlow = m.bc_xupp = m.bc_ylow = m.bc_yupp = m.bc_zlow = m.bc_zupp = 1;
    alloc(14);
    for (auto* a : {&m.mg_work, &m.mg_inner, &m.mg_phi, &m.mg_rho, &m.mg_lines}) a->fill(0);
  } else {
    alloc(13);
  }
  zdump.z_cathode = -1;  // no cathode near the bunch
}

// The transition's switch and the 3D field computation of one solver.
struct Solver {
  const char* name;
  bool& l2d;
  void (*setup)();
};
Solver fft_solver() { return {"L2D_3D", contrl.l2d_3d, setup_3dfield}; }
Solver mg_solver() { return {"L2D_3DMG", contrl.l2d_3dmg, setup_3dfield_mg}; }

// The field the push sees at a lab point relative to the centre: the 3D
// tables in front of "Z_TRANS" while the transition runs, the ring tables
// behind it.
std::array<double, 2> mixed_field(double x, double z) {
  if (contrl.l_transition && z + emitt.zmean(0) > grid.z_trans) {
    std::array<double, 6> f{};
    scgridinterpolate(x, 0, z, f);
    return {f[0], f[2]};
  }
  double er, efi, ez, br, bfi, bz;
  getsp_ch(z, std::abs(x), er, efi, ez, br, bfi, bz);
  return {x < 0 ? -er : er, ez};
}

// Laboratory field [V/m] of a Gaussian bunch of charge q [nC] (sigma_r,
// sigma_z [m]) moving with gamma, at (x, 0, z) from its centre: in the rest
// frame phi = q/(4 pi eps0) 2/sqrt(pi) int_0^inf exp(-sum x_i^2 u^2 /
// (1 + 2 s_i^2 u^2)) / prod sqrt(1 + 2 s_i^2 u^2) du, then E_r = gamma E_r'.
std::array<double, 2> gaussian_field(double q, double sr, double sz, double gam, double x, double z) {
  const double k = 8.98755 * q * 2 / std::sqrt(3.14159265358979323846);
  const double zs = gam * z, szs = gam * sz;
  const int n = 20000;
  double er = 0, ez = 0;
  for (int i = 1; i < n; ++i) {  // u = t / (1 - t), t in (0, 1)
    const double t = static_cast<double>(i) / n, u = t / (1 - t), du = 1 / ((1 - t) * (1 - t)) / n;
    const double ar = 1 + 2 * sr * sr * u * u, az = 1 + 2 * szs * szs * u * u;
    const double e = std::exp(-x * x * u * u / ar - zs * zs * u * u / az) / (ar * std::sqrt(az)) * du;
    er += 2 * x * u * u / ar * e;
    ez += 2 * zs * u * u / az * e;
  }
  return {gam * k * er, k * ez};
}

// Half the bunch past "Z_TRANS", at gamma 1 and 5, with either 3D solver.
// The mixed state's field (3D tables in front of the plane, ring tables
// behind it) at points 0.8 to 3 mm from the plane is the sum of the head's 3D
// field and the tail's ring field, each computed alone, within 2 % of the
// field strength (the other part's field reaches the tables only at their
// nodes); off the axis (x of 0.5 and 1 mm) it is the field of the whole
// bunch from the same 3D solver within 5 % behind the plane and two 3D cells
// (0.8 mm) in front of it, and everywhere the closed form of the Gaussian
// within 12 % (near the axis the two solvers' fields of the whole bunch
// differ by up to 5 % themselves).  Further in front the
// tail's field on the 3D nodes comes from the ring splines continued beyond
// the ring grid's head end (its last nodes lie 2.5 ring cells in front of
// the plane), which overstates it there by up to 10 %.
TEST(Transition, CombinedFieldIsTheFieldOfTheWholeBunch) {
  struct Point {
    double x, z;  // relative to the centre, which lies on "Z_TRANS" [m]
    bool near;    // compared with the 3D field of the whole bunch
  };
  const Point pts[] = {{0.5e-3, 0.8e-3, true},   {1e-3, 0.8e-3, true},     {0.3e-3, 0.8e-3, false},
                       {1e-3, 2e-3, false},      {0.3e-3, 3e-3, false},    {0.5e-3, -0.8e-3, true},
                       {1e-3, -1.2e-3, true},    {0.3e-3, -1.5e-3, false}, {0.5e-3, -3e-3, true}};
  const int np = sizeof pts / sizeof pts[0];
  for (const bool mg : {false, true})
    for (const double bg : {0.0, std::sqrt(24.0)}) {  // gamma 1 and 5
      const Solver sv = mg ? mg_solver() : fft_solver();
      SCOPED_TRACE(std::string(sv.name) + ", beta*gamma " + std::to_string(bg));
      const double gam = std::sqrt(1 + bg * bg);
      const int n = 100000;
      auto prepare = [&](bool transition) {
        gaussian_bunch(n, bg, mg);
        contrl.lspch = true;
        sv.l2d = transition;
        contrl.l_trans_prep = true;
        grid.z_trans = emitt.zmean(0);
        grid.min_grid_trans = 0.1e-3;  // also the shortest ring cell while the transition runs
      };
      auto interpolate = [](const Point& p) {
        std::array<double, 6> f{};
        scgridinterpolate(p.x, 0, p.z, f);
        return std::array<double, 2>{f[0], f[2]};
      };
      // The whole bunch on the 3D grid.
      prepare(false);
      contrl.l_trans_prep = false;
      sv.setup();
      ASSERT_FALSE(contrl.l_few_part);
      std::vector<std::array<double, 2>> whole(np), parts(np);
      for (int m = 0; m < np; ++m) whole[m] = interpolate(pts[m]);
      // Each part alone: the tail on the ring grid, the head on the 3D grid.
      prepare(false);
      setup_field();
      ASSERT_TRUE(contrl.l_transition);
      for (int m = 0; m < np; ++m) {
        double er, efi, ez, br, bfi, bz;
        getsp_ch(pts[m].z, pts[m].x, er, efi, ez, br, bfi, bz);
        parts[m] = {er, ez};
      }
      sv.setup();
      ASSERT_FALSE(contrl.l_few_part);
      for (int m = 0; m < np; ++m) {
        const auto f = interpolate(pts[m]);
        parts[m][0] += f[0];
        parts[m][1] += f[1];
      }
      // The mixed state.
      prepare(true);
      setup_field();
      ASSERT_TRUE(contrl.l_transition);
      ASSERT_FALSE(contrl.l_few_part);
      for (int m = 0; m < np; ++m) {
        const Point& p = pts[m];
        const auto f = mixed_field(p.x, p.z);
        const auto ref = gaussian_field(-1, 1e-3, 2e-3, gam, p.x, p.z);
        const double size = std::hypot(ref[0], ref[1]);
        SCOPED_TRACE("at x " + std::to_string(p.x) + " z " + std::to_string(p.z));
        EXPECT_NEAR(f[0], parts[m][0], 0.02 * size) << "Er, sum of the parts";
        EXPECT_NEAR(f[1], parts[m][1], 0.02 * size) << "Ez, sum of the parts";
        if (p.near) {
          EXPECT_NEAR(f[0], whole[m][0], 0.05 * size) << "Er, 3D field of the whole bunch";
          EXPECT_NEAR(f[1], whole[m][1], 0.05 * size) << "Ez, 3D field of the whole bunch";
        }
        EXPECT_NEAR(f[0], ref[0], 0.12 * size) << "Er, closed form";
        EXPECT_NEAR(f[1], ref[1], 0.12 * size) << "Ez, closed form";
      }
    }
}

// Five particles in front of "Z_TRANS" make no 3D field: the tail keeps its
// ring field, the 3D tables hold that field alone in front of the plane, and
// the field is not switched off for the step.
TEST(Transition, FewParticlesInFrontLeaveTheTailField) {
  for (const bool mg : {false, true}) {
    const Solver sv = mg ? mg_solver() : fft_solver();
    SCOPED_TRACE(sv.name);
    gaussian_bunch(20000, 0, mg);
    const double zt = emitt.zmean(0) + 1e-3;
    int in_front = 0;
    for (int k = 0; k < input.n_part; ++k)
      if (vector.pvec(3, k) > zt && ++in_front > 5) vector.pvec(3, k) = zt - 1e-3 * (vector.pvec(3, k) - zt);
    ASSERT_GE(in_front, 5);
    contrl.lspch = true;
    contrl.l_trans_prep = true;
    grid.z_trans = zt;
    grid.min_grid_trans = 0.1e-3;
    setup_field();  // the tail alone
    ASSERT_TRUE(contrl.l_transition);
    const double x = 0.5e-3, z_front = 1.5e-3, z_back = -1e-3;
    double er, efi, ez, br, bfi, bz, er_b, ez_b;
    getsp_ch(z_front, x, er, efi, ez, br, bfi, bz);
    getsp_ch(z_back, x, er_b, efi, ez_b, br, bfi, bz);
    sv.l2d = true;
    contrl.l_trans_prep = true;
    setup_field();
    ASSERT_TRUE(contrl.l_transition);
    EXPECT_FALSE(contrl.l_few_part);
    const auto f = mixed_field(x, z_front), b = mixed_field(x, z_back);
    const double size = std::hypot(er, ez);
    EXPECT_NEAR(f[0], er, 0.02 * size);
    EXPECT_NEAR(f[1], ez, 0.02 * size);
    EXPECT_NEAR(b[0], er_b, 1e-9 * std::hypot(er_b, ez_b));
    EXPECT_NEAR(b[1], ez_b, 1e-9 * std::hypot(er_b, ez_b));
  }
}

// The mixed state on the multigrid path, the ring grid of 4 by 4 cells ending
// at "Z_TRANS" = zt and reaching back to z_back [m, from the centre zm], and
// eight particles in front of the plane at zt + z_lo to zt + z_hi, with
// transverse extents -r .. 2r about the axis.  No solve (no head field), and
// the ring field from the test hook.
void mg_mixed_state(double r, double zt, double z_lo, double z_hi, double z_back, double zm = 0) {
  reset_state();
  make_grid(4, 10);
  grid.nlong = 4;
  std::vector<test::StoreParticle> ps;
  const double xs[] = {2 * r, -r, -r, 0, 0, 0, 0, 0};
  for (int k = 0; k < 8; ++k)
    ps.push_back({xs[k], xs[(k + 3) % 8], zt + z_lo + (z_hi - z_lo) * (k % 4) / 3.0, 0, 0, 0, 0, 0.1});
  put_bunch(ps);
  emitt.xmean(0) = emitt.ymean(0) = 0;
  emitt.zmean(0) = zm;
  emitt.gam_mean = 1;
  Spch3d& s3 = spch3d;
  s3.nxf = s3.nyf = s3.nzf = 8;
  s3.nx0 = s3.ny0 = s3.nz0 = 2;
  alloc(15);
  MgFields& m = mg_fields;
  m.n_mg_nodes = 17 * 17 * 17;
  m.n_mg_lines = 3 * 17;
  alloc(14);
  for (auto* a : {&m.mg_work, &m.mg_inner, &m.mg_phi, &m.mg_rho, &m.mg_lines}) a->fill(0);
  m.test_result = 0;
  contrl.l2d_3dmg = true;
  contrl.l_transition = true;
  grid.z_trans = zt;
  grid.z_back = z_back;
  grid.r_max = r;
  spch_test_field.on = true;
}

// The tail field on the multigrid nodes, from a ring field of Er = 1 and
// Ez = 2 everywhere (the test hook) and no head field (no solve): with a
// step r and "Z_TRANS" on plane 4, the planes 5 to NZF take (x/R, y/R, 2)
// at every node but the last of each axis, the node on the axis only Ez, and
// the planes up to 4 nothing.  The numbers are powers of two, so that node
// 4 of x and y lies exactly on the axis.
TEST(Transition, TailFieldOnTheMultigridNodes) {
  const double r = std::ldexp(1.0, -10);
  // Mean x and y exactly 0, extents -r .. 2r; z from r to 4r in front of
  // "Z_TRANS" = 0.
  mg_mixed_state(r, 0, r, 4 * r, -2 * r);
  Spch3d& s3 = spch3d;
  spch_test_field.er = 1;
  spch_test_field.ez = 2;
  add_fields_a();
  ASSERT_FALSE(contrl.l_few_part);
  ASSERT_EQ(s3.grid3hx, r);
  ASSERT_EQ(s3.xgmi, -3 * r);
  ASSERT_EQ(s3.zgmi, -6 * r);
  for (int k = 1; k <= 9; ++k)
    for (int j = 1; j <= 9; ++j)
      for (int i = 1; i <= 9; ++i) {
        const double x = (i - 4) * r, y = (j - 4) * r, R = std::hypot(x, y);
        const bool tail = k >= 5 && k <= 8 && i <= 8 && j <= 8;
        const double ex = tail && R > 0 ? x / R : 0, ey = tail && R > 0 ? y / R : 0, ez = tail ? 2 : 0;
        EXPECT_NEAR(s3.sc3exg(i, j, k), ex, 1e-15) << i << " " << j << " " << k;
        EXPECT_NEAR(s3.sc3eyg(i, j, k), ey, 1e-15) << i << " " << j << " " << k;
        EXPECT_EQ(s3.sc3ezg(i, j, k), ez) << i << " " << j << " " << k;
      }
}

// The multigrid grid of the mixed state has a plane on "Z_TRANS", found from
// the bunch extents in floating point; the plane must take no tail field and
// the one in front of it must, for any bunch, not only where the plane's
// position comes out exact.
TEST(Transition, MultigridPlaneOnZTransTakesNoTailField) {
  for (int c = 0; c < 24; ++c) {
    const double r = 1e-3 / (3 + 0.37 * c);
    const double zm = 0.1, zt = zm + 0.013 * c * r;
    mg_mixed_state(r, zt, r, 3.1 * r, -(1.3 + 0.11 * c) * r, zm);
    Spch3d& s3 = spch3d;
    spch_test_field.ez = 2;
    add_fields_a();
    ASSERT_FALSE(contrl.l_few_part);
    // The plane nearest to "Z_TRANS" lies on it within rounding.
    const double q = (zt - emitt.zmean(0) - s3.zgmi) * s3.grid3hzi;
    const int mp = static_cast<int>(std::lround(q)) + 1;
    ASSERT_NEAR(q, mp - 1, 1e-9) << "case " << c;
    ASSERT_LT(mp, s3.nzf);
    for (int j = 1; j <= s3.nyf; ++j)
      for (int i = 1; i <= s3.nxf; ++i) {
        EXPECT_EQ(s3.sc3ezg(i, j, mp), 0) << "case " << c << ": the plane on Z_TRANS, node " << i << " " << j;
        EXPECT_EQ(s3.sc3ezg(i, j, mp + 1), 2) << "case " << c << ": the plane in front, node " << i << " " << j;
      }
  }
}

}  // namespace
}  // namespace vorix
