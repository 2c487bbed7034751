// The 3D space-charge field by the multigrid solver: grid lines and charge
// around the bunch, the fields from a given potential, the solver's result,
// the reuse rule's grid that follows the bunch, the fields of a uniform
// sphere and of a Gaussian bunch against their closed forms, and the
// multigrid field against the FFT field of the same particles.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "vorix/core/alloc_values.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/mg_fields.h"
#include "vorix/core/scalefac.h"
#include "vorix/core/spch3d.h"
#include "vorix/core/state.h"
#include "vorix/core/store.h"
#include "vorix/deck/alloc.h"
#include "vorix/spch3d/fft_field.h"
#include "vorix/spch3d/interpolate.h"
#include "vorix/spch3d/multigrid_field.h"

namespace vorix {
namespace {

constexpr double mm = 1e-3;

// Particles (x, y, z [m], charge [nC]) at rest in the store, status 5, on
// a multigrid grid of nf nodes per axis, oversize 2, all faces open; the
// bunch centre is the origin unless moved.
struct P {
  double x, y, z, q;
};

// The multigrid arrays for the grid sizes of spch3d, cleared as after a
// deck read (they and the FFT arrays replace each other).
void mg_arrays() {
  MgFields& m = mg_fields;
  const int nx = 2 * spch3d.nxf + 1, ny = 2 * spch3d.nyf + 1, nz = 2 * spch3d.nzf + 1;
  m.n_mg_nodes = nx * ny * nz;
  m.n_mg_lines = nx + ny + nz;
  m.mg_error = 1e-6;
  alloc(14);
  for (auto* a : {&m.mg_work, &m.mg_inner, &m.mg_phi, &m.mg_rho, &m.mg_lines}) a->fill(0);
}
void store(const std::vector<P>& ps, int nf = 8, double cell_var = 2) {
  reset_state();
  const int n = static_cast<int>(ps.size());
  input.n_part = n;
  input.n_real = 9;
  input.n_int = 5;
  alloc_values.n_alloc = n;
  Spch3d& s = spch3d;
  s.nxf = s.nyf = s.nzf = nf;
  s.nx0 = s.ny0 = s.nz0 = 2;
  grid.cell_var = cell_var;
  alloc(12);
  mg_arrays();
  vector.pvec.allocate(fortio::Bounds{1, 9}, fortio::Bounds{0, n - 1});
  vector.ivec.allocate(fortio::Bounds{1, 5}, fortio::Bounds{0, n - 1});
  vector.pvec.fill(0);
  vector.ivec.fill(0);
  for (int k = 0; k < n; ++k) {
    vector.pvec(1, k) = ps[k].x, vector.pvec(2, k) = ps[k].y, vector.pvec(3, k) = ps[k].z;
    vector.pvec(8, k) = ps[k].q;
    vector.ivec(3, k) = 5;
  }
  vector.iyvec.allocate(fortio::Bounds{1, 5});
  vector.iyvec(3) = 5;
  emitt.gam_mean = 1;
  emitt.sigx(0) = emitt.sigy(0) = emitt.sigz(0) = 1 * mm;
  emitt.sigr = 1 * mm;
  emitt.qsum(0) = 1;
}

// n particles on a box of half-widths (ax, ay, az) [m], 1 nC in all.
std::vector<P> box(int n, double ax, double ay, double az) {
  std::vector<P> ps;
  for (int k = 0; k < n; ++k) {
    const double t = n > 1 ? 2.0 * k / (n - 1) - 1 : 0;
    ps.push_back({ax * t, ay * (k % 2 ? 1 : -1) * std::abs(t), az * (k % 3 - 1.0), 1.0 / n});
  }
  ps.push_back({ax, ay, az, 0}), ps.push_back({-ax, -ay, -az, 0});
  return ps;
}

std::string captured(void (*f)()) {
  ::testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

// The grid lines of x in steps from xgmi: coarse outer lines by default,
// equidistant ones with "CELL_VAR" = 1.
TEST(MultigridField, GridLines) {
  struct Case {
    double cell_var;
    std::vector<double> lines;
  } cases[] = {{2, {-3, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 10}}, {1, {-2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell_var);
    store(box(20, 1 * mm, 0.5 * mm, 2 * mm), 8, c.cell_var);
    mg_fields.test_result = 0;
    setup_3dfield_mg();
    ASSERT_FALSE(contrl.l_few_part);
    ASSERT_EQ(mg_fields.n_lines[0], 12);
    EXPECT_EQ(mg_fields.n_mg_nodes, 12 * 12 * 12);
    const Spch3d& s = spch3d;
    EXPECT_NEAR(s.grid3hx, 2 * mm / 3, 1e-15);  // 2 mm over NXF - 2 NX0 - 1 = 3 cells
    EXPECT_NEAR(s.xgmi, -1 * mm - 2 * s.grid3hx, 1e-15);
    for (int i = 0; i < 12; ++i)
      EXPECT_NEAR((mg_fields.mg_lines(i + 1) - s.xgmi) / s.grid3hx, c.lines[i], 1e-12) << i;
    // z lines in the rest frame: the same pattern from zgmi with hz.
    const double hz = s.grid3hz;
    EXPECT_NEAR((mg_fields.mg_lines(24 + 1) - s.zgmi) / hz, c.lines[0], 1e-12);
    EXPECT_NEAR((mg_fields.mg_lines(24 + 12) - s.zgmi) / hz, c.lines[11], 1e-12);
  }
}

// The particles at x_min and x_max go to field-table nodes NX0 + 2 and
// NXF - NX0 (grid nodes A + i), whatever the rounding.
TEST(MultigridField, DepositAtTheExtremes) {
  std::vector<P> ps = {{-1 * mm, 0, 0, 0.25}, {1 * mm, 0, 0, 0.5}};
  for (int k = 0; k < 6; ++k) ps.push_back({0, (k - 2.5) * 0.1 * mm, (k - 2.5) * 0.2 * mm, 0.01});
  store(ps);
  mg_fields.test_result = 0;
  setup_3dfield_mg();
  ASSERT_FALSE(contrl.l_few_part);
  const int nx = 12, a = 2;
  std::array<double, 13> plane{};
  for (int idx = 0; idx < 12 * 12 * 12; ++idx) plane[idx % nx + 1] += mg_fields.mg_rho(idx + 1);
  EXPECT_NEAR(plane[a + 2 + 2], 0.25, 1e-15);
  EXPECT_NEAR(plane[a + 8 - 2], 0.5, 1e-15);
  double total = 0;
  for (double q : plane) total += q;
  EXPECT_NEAR(total, 0.81, 1e-14);
}

// 5 counted particles, or a bunch without x extent, have no field and leave
// the tables alone; 6 particles have one.
TEST(MultigridField, TooSmallABunch) {
  struct Case {
    const char* what;
    int n;
    double ax;
    bool field;
  } cases[] = {{"5 particles", 3, 1 * mm, false}, {"6 particles", 4, 1 * mm, true}, {"no x extent", 10, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store(box(c.n, c.ax, 0.5 * mm, 1 * mm));
    vector.pvec(8, c.n) = vector.pvec(8, c.n + 1) = 0.1;
    spch3d.sc3exg.fill(7);
    mg_fields.test_result = 0;
    setup_3dfield_mg();
    EXPECT_EQ(contrl.l_few_part, !c.field);
    EXPECT_EQ(spch3d.sc3exg(1, 1, 1) == 7, !c.field);
  }
}

// A bunch long for its width turns open faces into Dirichlet faces with one
// warning per deck read; with all faces Dirichlet already, no warning.
TEST(MultigridField, DirichletWarningOnce) {
  for (const bool dirichlet : {false, true}) {
    SCOPED_TRACE(dirichlet);
    store(box(20, 0.1 * mm, 0.1 * mm, 20 * mm));
    MgFields& m = mg_fields;
    if (dirichlet) m.bc_xlow = m.bc_xupp = m.bc_ylow = m.bc_yupp = m.bc_zlow = m.bc_zupp = 0;
    m.test_result = 0;
    const std::string first = captured(setup_3dfield_mg), second = captured(setup_3dfield_mg);
    const std::string text = "Warning (Poisson Solver): conditions on all boundaries are changed to Dirichlet boundaries";
    EXPECT_EQ(first.find(text) != std::string::npos, !dirichlet) << first;
    EXPECT_EQ(second.find(text), std::string::npos) << second;
    for (int code : {m.bc_xlow, m.bc_xupp, m.bc_ylow, m.bc_yupp, m.bc_zlow, m.bc_zupp}) EXPECT_EQ(code, 0);
  }
}

// In the transition zone a z plane of the field tables lies on "Z_TRANS",
// wherever the bunch centre is.
TEST(MultigridField, TransitionPlaneOnZTrans) {
  for (const double zm : {0.0, 0.37 * mm, -1.3 * mm}) {
    SCOPED_TRACE(zm);
    std::vector<P> ps = box(40, 0.5 * mm, 0.5 * mm, 2 * mm);
    for (P& p : ps) p.z += zm;
    store(ps);
    emitt.zmean(0) = zm;
    contrl.l_transition = true;
    grid.z_trans = zm - 0.4 * mm;
    grid.z_back = -3 * mm;
    grid.r_max = 0.8 * mm;
    mg_fields.test_result = 0;
    setup_3dfield_mg();
    ASSERT_FALSE(contrl.l_few_part);
    const Spch3d& s = spch3d;
    const double k = (grid.z_trans - zm - s.zgmi) * s.grid3hzi;
    EXPECT_NEAR(k, std::round(k), 1e-9);
    EXPECT_GE(std::round(k), 1);
    EXPECT_NEAR(s.xgmi, -0.8 * mm - 2 * s.grid3hx, 1e-15);  // covers the ring grid
  }
}

// Fields of a given potential: uniform gives none; phi = c x gives
// Ex = -c hx fx at every node, the last one too with coarse outer lines.
TEST(MultigridField, FieldsOfAGivenPotential) {
  for (const double cell_var : {2.0, 1.0}) {
    SCOPED_TRACE(cell_var);
    store(box(30, 1 * mm, 0.5 * mm, 1 * mm), 8, cell_var);
    emitt.gam_mean = 2;
    MgFields& m = mg_fields;
    m.test_result = 0;
    const double c = 3.5;
    for (const bool linear : {false, true}) {
      setup_3dfield_mg();  // lays out the grid lines
      const int nx = 12;
      for (int idx = 0; idx < 12 * 12 * 12; ++idx) m.mg_phi(idx + 1) = linear ? c * m.mg_lines(idx % nx + 1) : 1.25;
      setup_3dfield_mg();
      const Spch3d& s = spch3d;
      const double ex = linear ? -c * 112.94126 * 2 : 0;  // -c hx fx with fx = 112.94126 gam / hx
      for (int k = 1; k <= 9; ++k)
        for (int j = 1; j <= 9; ++j)
          for (int i = 1; i <= 9; ++i) {
            ASSERT_NEAR(s.sc3exg(i, j, k), ex, 1e-9 * 112.94126 * c * 2) << i << j << k;
            ASSERT_NEAR(s.sc3eyg(i, j, k), 0, 1e-9);
            ASSERT_NEAR(s.sc3ezg(i, j, k), 0, 1e-9);
          }
    }
  }
}

// A solve that produced nothing leaves the previous tables and grid, with
// one warning per deck read.
TEST(MultigridField, FailedSolveKeepsThePreviousField) {
  store(box(30, 1 * mm, 0.5 * mm, 1 * mm));
  MgFields& m = mg_fields;
  m.test_result = 0;
  for (int idx = 1; idx <= 12 * 12 * 12; ++idx) m.mg_phi(idx) = idx % 12;
  setup_3dfield_mg();
  const double ex = spch3d.sc3exg(3, 4, 5), xgmi = spch3d.xgmi;
  for (int k = 0; k < input.n_part; ++k) vector.pvec(1, k) *= 2;
  m.test_result = 1;
  const int warn = input.n_warn;
  const std::string first = captured(setup_3dfield_mg), second = captured(setup_3dfield_mg);
  EXPECT_NE(first.find("WARNING"), std::string::npos) << first;
  EXPECT_EQ(second, "");
  EXPECT_EQ(input.n_warn, warn + 1);
  EXPECT_EQ(spch3d.sc3exg(3, 4, 5), ex);
  EXPECT_EQ(spch3d.xgmi, xgmi);
}

// Reuse: the grid's lower limits and the map follow the bunch size.
TEST(MultigridField, ReuseStretchesTheGrid) {
  store(box(30, 1 * mm, 0.5 * mm, 1 * mm));
  mg_fields.test_result = 0;
  grid.max_count = 10;
  grid.max_scale = 0.05;
  input.h_min = 1e-6;
  input.h_max = 1e-3;
  input.h_limit = 1;
  scalefac.gam0 = 0;
  set_scale3d_mg();  // first computation
  const Spch3d& s = spch3d;
  const double xgmi = s.xgmi, hxi = s.grid3hxi, zgmi = s.zgmi;
  // Only x changes; the other two bounds are those of earlier reuses.
  scale_state.mg3.h_ey = scale_state.mg3.h_ez = 1;
  emitt.sigx(0) = 1.01 * mm;
  vector.t_run = 1;
  set_scale3d_mg();
  EXPECT_EQ(scale_state.mg3.s_count, 1);
  EXPECT_NEAR(s.xgmi, xgmi * 1.01, 1e-15);
  EXPECT_NEAR(s.grid3hxi, hxi / 1.01, 1e-9 * hxi);
  EXPECT_EQ(s.g_mat(1, 1), s.grid3hxi);
  EXPECT_EQ(s.zgmi, zgmi);
  EXPECT_EQ(scale_state.fft3.s_count, 0);  // the FFT rule's state is its own
}

// 1 nC uniform sphere of 1 mm at rest, 1e5 particles, 32^3, open faces:
// E = Q s / (4 pi eps0 a^3) inside and Q / (4 pi eps0 s^2) at 1.1 a, within
// 3 %, for each solver.
TEST(MultigridField, UniformSphereAtRest) {
  auto halton = [](int i, int base) {
    double f = 1, r = 0;
    for (; i > 0; i /= base) f /= base, r += f * (i % base);
    return r;
  };
  std::vector<P> ps;
  for (int i = 1; ps.size() < 100000; ++i) {
    const double x = 2 * halton(i, 2) - 1, y = 2 * halton(i, 3) - 1, z = 2 * halton(i, 5) - 1;
    if (x * x + y * y + z * z <= 1) ps.push_back({x * mm, y * mm, z * mm, 1e-5});
  }
  for (const int solver : {0, 1}) {
    SCOPED_TRACE(solver);
    store(ps, 32);
    mg_fields.solver_code = solver;
    setup_3dfield_mg();
    ASSERT_FALSE(contrl.l_few_part);
    struct Point {
      double x, z;
      int comp;
      double value;
    } points[] = {{0.5, 0, 0, 8.98755e6 * 0.5}, {0, -0.7, 2, -8.98755e6 * 0.7}, {1.1, 0, 0, 8.98755 / 1.21e-6}};
    for (const Point& p : points) {
      std::array<double, 6> f{};
      scgridinterpolate(p.x * mm, 0, p.z * mm, f);
      EXPECT_NEAR(f[p.comp], p.value, 0.03 * std::abs(p.value)) << p.x << " " << p.z;
    }
  }
}

double normal_quantile(double p) {
  // Bisection on the error function: plenty for test sampling.
  double lo = -10, hi = 10;
  for (int k = 0; k < 80; ++k) {
    const double mid = (lo + hi) / 2;
    (0.5 * std::erfc(-mid / std::sqrt(2.0)) < p ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}

// A round Gaussian bunch of 1 nC, rest-frame sigma_r = 1 mm, sigma_z =
// 3 mm, laboratory sigma_z = 3 mm / gamma, from Halton points (little
// sampling noise), moving with beta*gamma = bg along z.  With fft the FFT
// arrays are allocated in place of the multigrid ones.
void gaussian(double gam, bool fft = false) {
  const int n = 100000;
  const double bg = std::sqrt(gam * gam - 1), sz = 3 * mm / gam;
  auto halton = [](int i, int base) {
    double f = 1, r = 0;
    for (; i > 0; i /= base) f /= base, r += f * (i % base);
    return r;
  };
  std::vector<P> ps;
  ps.reserve(n);
  for (int i = 1; i <= n; ++i) {
    const double rad = 1 * mm * std::sqrt(-2 * std::log(1 - halton(i, 2)));
    const double phi = 2 * 3.141592653589793 * halton(i, 3);
    ps.push_back({rad * std::cos(phi), rad * std::sin(phi), sz * normal_quantile(halton(i, 5)), 1.0 / n});
  }
  store(ps, 32);
  for (int k = 0; k < n; ++k) vector.pvec(6, k) = bg, vector.pvec(9, k) = gam;
  emitt.gam_mean = gam;
  emitt.beta_mean = bg / gam;
  emitt.sigz(0) = sz;
  if (fft) {
    spch3d.nx2 = spch3d.ny2 = spch3d.nz2 = 64;
    alloc(13);
    alloc(24);
  }
}

// The Gaussian of the cylindrical tests at gamma 1 and 5 on 32^3 nodes with
// open faces: Er(sigma_r, 0, 0) = 8.22056e5 V/m times gamma and Ez(0, 0,
// +-sigma_z) = +-5.41821e5 V/m (laboratory sigma_z), and c By = beta Ex.
// The grid spans the outermost particles, 4.5 sigma from the centre, so a
// cell is a third of sigma; the charge on one node per particle and the
// trilinear interpolation widen the bunch by about a quarter of a cell
// squared in variance, which lowers Er at sigma_r by 3 to 4 % (the FFT
// solver on the same grid by 6 %): within 5 %.
TEST(MultigridField, GaussianBunchAtRestAndMoving) {
  for (const double gam : {1.0, 5.0}) {
    SCOPED_TRACE(gam);
    gaussian(gam);
    setup_3dfield_mg();
    ASSERT_FALSE(contrl.l_few_part);
    const double sz = 3 * mm / gam, er = 8.22056e5 * gam, ez = 5.41821e5;
    std::array<double, 6> f{};
    scgridinterpolate(1 * mm, 0, 0, f);
    EXPECT_NEAR(f[0], er, 0.05 * er);
    EXPECT_NEAR(f[4], emitt.beta_mean * f[0], 1e-12 * er);
    scgridinterpolate(0, -1 * mm, 0, f);
    EXPECT_NEAR(f[1], -er, 0.05 * er);
    scgridinterpolate(0, 0, sz, f);
    EXPECT_NEAR(f[2], ez, 0.05 * ez);
    scgridinterpolate(0, 0, -sz, f);
    EXPECT_NEAR(f[2], -ez, 0.05 * ez);
  }
}

// The same particles on both 3D solvers: inside the bunch (up to 2 sigma
// from the centre, away from the grid's edges) the multigrid field is the
// FFT field within 3 % of the field strength at the point.
TEST(MultigridField, AgreesWithTheFftFieldInsideTheBunch) {
  for (const double gam : {1.0, 5.0}) {
    SCOPED_TRACE(gam);
    gaussian(gam, true);
    const double sz = 3 * mm / gam;
    std::vector<std::array<double, 3>> pts;
    for (const double x : {0.5, 1.0, 2.0})
      for (const double y : {0.0, -0.7})
        for (const double z : {-2.0, -1.0, 0.0, 1.0, 1.5}) pts.push_back({x * mm, y * mm, z * sz});
    setup_3dfield();
    ASSERT_FALSE(contrl.l_few_part);
    std::vector<std::array<double, 6>> fft(pts.size());
    for (std::size_t m = 0; m < pts.size(); ++m) scgridinterpolate(pts[m][0], pts[m][1], pts[m][2], fft[m]);
    mg_arrays();
    setup_3dfield_mg();
    ASSERT_FALSE(contrl.l_few_part);
    for (std::size_t m = 0; m < pts.size(); ++m) {
      std::array<double, 6> f{};
      scgridinterpolate(pts[m][0], pts[m][1], pts[m][2], f);
      const double size = std::hypot(fft[m][0], fft[m][1], fft[m][2]);
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(f[c], fft[m][c], 0.03 * size)
            << "component " << c << " at " << pts[m][0] << " " << pts[m][1] << " " << pts[m][2];
    }
  }
}

}  // namespace
}  // namespace vorix
