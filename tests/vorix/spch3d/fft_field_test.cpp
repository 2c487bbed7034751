// The 3D space-charge field by FFT: the transforms, the rest frame and its
// grid, the integrated Green's function, the interpolation to a point, and
// the fields of uniformly charged spheres and ellipsoids against their
// closed forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <complex>
#include <cstring>
#include <string>
#include <random>
#include <vector>

#include "vorix/core/alloc_values.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/push_lanes.h"
#include "vorix/core/spch3d.h"
#include "vorix/core/state.h"
#include "vorix/core/store.h"
#include "vorix/deck/alloc.h"
#include "vorix/spch3d/fft.h"
#include "vorix/spch3d/fft_field.h"
#include "vorix/spch3d/interpolate.h"
#include "../spch/bunch_samples.h"

namespace vorix {
namespace {

using cplx = std::complex<double>;
constexpr double pi = 3.14159265358979323846;

void line_buffer(int n) {
  spch3d.rtmp.allocate(fortio::Bounds{1, 2 * n});
  spch3d.fft_lanes.allocate(fortio::Bounds{1, 16 * n});
}

TEST(Fft, LineTransformAgainstThePlainSum) {
  for (const int n : {1, 2, 8, 64}) {
    SCOPED_TRACE(n);
    std::mt19937 gen(n);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> data(2 * n), orig;
    for (double& v : data) v = u(gen);
    orig = data;
    four1(data.data(), n, 1);
    for (int k = 0; k < n; ++k) {
      cplx s = 0;
      for (int j = 0; j < n; ++j) s += cplx(orig[2 * j], orig[2 * j + 1]) * std::polar(1.0, 2 * pi * j * k / n);
      EXPECT_NEAR(data[2 * k], s.real(), 1e-12 * n);
      EXPECT_NEAR(data[2 * k + 1], s.imag(), 1e-12 * n);
    }
    four1(data.data(), n, -1);
    for (int i = 0; i < 2 * n; ++i) EXPECT_NEAR(data[i], n * orig[i], 1e-12 * n);
  }
}

// The line transform with its tables of twiddle factors and swaps gives
// what the recurrence gives, bit for bit, for every size and direction, also
// when the tables of other sizes were made in between.
TEST(Fft, TabledLineTransformIsTheRecurrenceBitForBit) {
  for (const int n : {1, 2, 4, 8, 16, 32, 64, 128, 256, 16})
    for (const int isign : {1, -1}) {
      SCOPED_TRACE(testing::Message() << n << " points, isign " << isign);
      std::mt19937 gen(n + isign);
      std::uniform_real_distribution<double> u(-1, 1);
      std::vector<double> a(2 * n), b;
      for (double& v : a) v = u(gen);
      b = a;
      four1(a.data(), n, isign);
      four1_recurrence(b.data(), n, isign);
      for (int i = 0; i < 2 * n; ++i) ASSERT_EQ(a[i], b[i]) << i;
    }
}

// A random 8 x 4 x 16 array against the plain three-dimensional sum, the
// output with its dimensions reversed; transformed back it is na nb nc times
// the input to single precision.
TEST(Fft, ThreeDimensionalTransform) {
  const int na = 8, nb = 4, nc = 16;
  line_buffer(16);
  fortio::Array<cplx, 3> a(fortio::Bounds{1, na}, fortio::Bounds{1, nb}, fortio::Bounds{1, nc}), a0, back;
  fortio::Array<cplx, 3> b(fortio::Bounds{1, nc}, fortio::Bounds{1, nb}, fortio::Bounds{1, na});
  back.allocate(fortio::Bounds{1, na}, fortio::Bounds{1, nb}, fortio::Bounds{1, nc});
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-1, 1);
  for (cplx& v : a) v = {u(gen), u(gen)};
  a0 = a;
  fft3d(na, nb, nc, 1, a, b);
  double worst = 0, scale = 0;
  for (int kc = 0; kc < nc; ++kc)
    for (int kb = 0; kb < nb; ++kb)
      for (int ka = 0; ka < na; ++ka) {
        cplx s = 0;
        for (int c = 0; c < nc; ++c)
          for (int bb = 0; bb < nb; ++bb)
            for (int aa = 0; aa < na; ++aa)
              s += a0(aa + 1, bb + 1, c + 1) *
                   std::polar(1.0, 2 * pi * (double(aa * ka) / na + double(bb * kb) / nb + double(c * kc) / nc));
        worst = std::max(worst, std::abs(b(kc + 1, kb + 1, ka + 1) - s));
        scale = std::max(scale, std::abs(s));
      }
  EXPECT_LT(worst, 1e-6 * scale);
  fft3d(nc, nb, na, -1, b, back);
  for (int k = 1; k <= nc; ++k)
    for (int j = 1; j <= nb; ++j)
      for (int i = 1; i <= na; ++i) EXPECT_NEAR(std::abs(back(i, j, k) / double(na * nb * nc) - a0(i, j, k)), 0, 1e-6);
  // A unit impulse transforms to ones.
  a.fill(0);
  a(1, 1, 1) = 1;
  fft3d(na, nb, nc, 1, a, b);
  for (const cplx& v : b) EXPECT_EQ(v, cplx(1, 0));
}

// Random real values, even in the second and third index: value (ka, kb, kc)
// equals those of the mirrors nb - kb + 2 and nc - kc + 2.
void fill_even(fortio::Array<cplx, 3>& in, std::mt19937& gen) {
  const int na = static_cast<int>(in.extent(1)), nb = static_cast<int>(in.extent(2)), nc = static_cast<int>(in.extent(3));
  std::uniform_real_distribution<double> u(-1, 1);
  for (int kc = 1; kc <= nc / 2 + 1; ++kc)
    for (int kb = 1; kb <= nb / 2 + 1; ++kb)
      for (int ka = 1; ka <= na; ++ka) {
        const cplx v{u(gen), 0};
        for (int jb : {kb, kb == 1 ? 1 : nb - kb + 2})
          for (int jc : {kc, kc == 1 ? 1 : nc - kc + 2}) in(ka, jb, jc) = v;
      }
}

// The transforms that skip zero lines, lines never read or mirror lines give
// what the full transform gives, bit for bit.
TEST(Fft, ShortcutsGiveTheFullTransformBitForBit) {
  const int na = 8, nb = 8, nc = 16;
  line_buffer(16);
  using A3 = fortio::Array<cplx, 3>;
  const fortio::Bounds ba{1, na}, bb{1, nb}, bc{1, nc};
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(-1, 1);
  auto both = [&](const A3& in, const FftLines& lines, int isign, int out_a, int out_b) {
    A3 a1 = in, a2 = in, b1(bc, bb, ba), b2(bc, bb, ba);
    fft3d(na, nb, nc, isign, a1, b1);
    fft3d(na, nb, nc, isign, a2, b2, lines);
    for (int ka = 1; ka <= out_a; ++ka)
      for (int kb = 1; kb <= out_b; ++kb)
        for (int kc = 1; kc <= nc; ++kc) ASSERT_EQ(b1(kc, kb, ka), b2(kc, kb, ka)) << ka << " " << kb << " " << kc;
  };
  A3 in(ba, bb, bc);
  // Zero outside kb in 3..6 and kc in 4..9.
  for (int kc = 4; kc <= 9; ++kc)
    for (int kb = 3; kb <= 6; ++kb)
      for (int ka = 1; ka <= na; ++ka) in(ka, kb, kc) = {u(gen), 0};
  FftLines support;
  support.b_lo = 3, support.b_hi = 6, support.c_lo = 4, support.c_hi = 9;
  {
    SCOPED_TRACE("zero lines");
    both(in, support, 1, na, nb);
  }
  // Only part of the output read.
  for (cplx& v : in) v = {u(gen), u(gen)};
  FftLines part;
  part.out_a = 5, part.out_b = 3;
  {
    SCOPED_TRACE("part read");
    both(in, part, -1, 5, 3);
  }
  // Even in kb and kc.
  fill_even(in, gen);
  FftLines even;
  even.mirrored = true;
  {
    SCOPED_TRACE("mirrored");
    both(in, even, 1, na, nb);
  }
}

// The transforms in lanes of eight lines, on every instruction set of this
// processor, and divided into slabs of planes and of columns, give what the
// plain line-by-line transform gives, bit for bit: whole, with zero lines
// skipped, with part of the output read (groups of lanes not full), and of
// an even input.
// Lines of 1 to 64 points: passes made in pairs and one alone.
class FftLanes : public testing::TestWithParam<std::array<int, 3>> {};

TEST_P(FftLanes, GiveThePlainTransformBitForBit) {
  const auto [na, nb, nc] = GetParam();
  line_buffer(std::max({na, nb, nc}));
  using A3 = fortio::Array<cplx, 3>;
  const fortio::Bounds ba{1, na}, bb{1, nb}, bc{1, nc};
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-1, 1);
  A3 random(ba, bb, bc), even(ba, bb, bc);
  for (cplx& v : random) v = {u(gen), u(gen)};
  fill_even(even, gen);
  FftLines whole, zero, part, mirrored;
  zero.b_lo = 2, zero.b_hi = 3, zero.c_lo = 5, zero.c_hi = 20;
  part.out_a = 11, part.out_b = 3;
  mirrored.mirrored = true;
  struct Case {
    const char* name;
    const A3& in;
    const FftLines& lines;
    int isign;
  };
  const Case cases[] = {{"whole", random, whole, 1},
                        {"zero lines", random, zero, 1},
                        {"part read", random, part, -1},
                        {"mirrored", even, mirrored, 1}};
  for (const Case& c : cases) {
    A3 a_in = c.in;
    if (&c.lines == &zero)  // zero outside the lines given
      for (int kc = 1; kc <= nc; ++kc)
        for (int kb = 1; kb <= nb; ++kb)
          if (kb < zero.b_lo || kb > zero.b_hi || kc < zero.c_lo || kc > zero.c_hi)
            for (int ka = 1; ka <= na; ++ka) a_in(ka, kb, kc) = 0;
    A3 a0 = a_in, b0(bc, bb, ba);
    for (cplx& v : b0) v = {7, 7};
    push_lanes.isa = LaneIsa::none;
    fft3d(na, nb, nc, c.isign, a0, b0, c.lines);
    for (const LaneIsa isa : {LaneIsa::sse2, LaneIsa::avx2, LaneIsa::avx512}) {
      if (!lane_isa_available(isa)) continue;
      push_lanes.isa = isa;
      A3 a1 = a_in, b1(bc, bb, ba), a2 = a_in, b2(bc, bb, ba);
      for (cplx& v : b1) v = {7, 7};
      b2 = b1;
      fft3d(na, nb, nc, c.isign, a1, b1, c.lines);
      // Slabs of planes and of columns of uneven sizes; with the even input
      // a plane's mirror must be in its slab, so it is one slab.
      const int cuts[] = {1, c.lines.mirrored ? nc + 1 : 6, c.lines.mirrored ? nc + 1 : 19, nc + 1};
      for (int p = 0; p < 3; ++p)
        if (cuts[p] < cuts[p + 1]) fft3d_planes(na, nb, nc, c.isign, a2, c.lines, cuts[p], cuts[p + 1] - 1);
      for (const auto& [lo, hi] : {std::pair{1, 3}, std::pair{4, 12}, std::pair{13, na}})
        if (lo <= std::min(hi, na)) fft3d_columns(na, nb, nc, c.isign, a2, b2, c.lines, lo, std::min(hi, na));
      EXPECT_EQ(std::memcmp(b0.data(), b1.data(), sizeof(cplx) * b0.size()), 0) << c.name << ", lanes "
                                                                               << static_cast<int>(isa);
      EXPECT_EQ(std::memcmp(b0.data(), b2.data(), sizeof(cplx) * b0.size()), 0) << c.name << " in slabs, lanes "
                                                                               << static_cast<int>(isa);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, FftLanes,
                         testing::Values(std::array<int, 3>{16, 4, 32}, std::array<int, 3>{8, 64, 2},
                                         std::array<int, 3>{64, 1, 8}));

// The integral of 1/r over a cube of side 1 about the origin, and the cell
// means of 1/(4 pi r) over unit cells displaced by whole steps.
TEST(FftField, IntegratedGreensFunction) {
  auto box = [](double x1, double x2, double y1, double y2, double z1, double z2) {
    return int_green(x2, y2, z2) - int_green(x2, y2, z1) - int_green(x2, y1, z2) + int_green(x2, y1, z1) -
           int_green(x1, y2, z2) + int_green(x1, y2, z1) + int_green(x1, y1, z2) - int_green(x1, y1, z1);
  };
  EXPECT_NEAR(box(-0.5, 0.5, -0.5, 0.5, -0.5, 0.5), 3 * std::log(2 + std::sqrt(3.0)) - pi / 2, 1e-12);
  EXPECT_NEAR(3 * std::log(2 + std::sqrt(3.0)) - pi / 2, 2.3800773640, 1e-10);
  struct Case {
    int k, l, m;
    double g;
  };
  for (const Case c : {Case{2, 1, 1, 0.07859011}, Case{3, 1, 1, 0.03975355}, Case{3, 3, 3, 0.02297362},
                       Case{11, 1, 1, 0.007957736}}) {
    const double g = 0.07957747154594243 * box(c.k - 1.5, c.k - 0.5, c.l - 1.5, c.l - 0.5, c.m - 1.5, c.m - 0.5);
    EXPECT_NEAR(g, c.g, 3e-7 * c.g) << c.k << c.l << c.m;  // the values to their seven printed digits
  }
  EXPECT_DOUBLE_EQ(int_green(0.3, 0.7, 1.1), int_green(1.1, 0.3, 0.7));
  EXPECT_DOUBLE_EQ(int_green(0.3, 0.7, 1.1), int_green(0.7, 1.1, 0.3));
}

// A bunch of n particles in the store, status 5, charge q each, given
// positions [m] and one momentum.
struct Bunch {
  std::vector<std::array<double, 3>> r;
  std::array<double, 3> p{0, 0, 0};
};

void store_bunch(const Bunch& b, double q_total, int nf = 32) {
  reset_state();
  const int n = static_cast<int>(b.r.size());
  input.n_part = n;
  input.n_real = 9;
  input.n_int = 5;
  alloc_values.n_alloc = n;
  Spch3d& s = spch3d;
  s.nxf = s.nyf = s.nzf = nf;
  s.nx0 = s.ny0 = s.nz0 = 2;
  s.nx2 = s.ny2 = s.nz2 = 2 * nf;
  alloc(12);
  alloc(13);
  alloc(24);
  vector.pvec.allocate(fortio::Bounds{1, 9}, fortio::Bounds{0, n - 1});
  vector.ivec.allocate(fortio::Bounds{1, 5}, fortio::Bounds{0, n - 1});
  double mx = 0, my = 0, mz = 0;
  for (int k = 0; k < n; ++k) {
    for (int a = 0; a < 3; ++a) vector.pvec(a + 1, k) = b.r[k][a];
    for (int a = 0; a < 3; ++a) vector.pvec(a + 4, k) = b.p[a];
    vector.pvec(8, k) = q_total / n;
    vector.ivec(3, k) = 5;
    mx += b.r[k][0] / n, my += b.r[k][1] / n, mz += b.r[k][2] / n;
  }
  emitt.xmean(0) = mx, emitt.ymean(0) = my, emitt.zmean(0) = mz;
  vector.iyvec.allocate(fortio::Bounds{1, 5});
  vector.iyvec(3) = 5;
}

std::array<double, 6> field_at(double x, double y, double z) {
  std::array<double, 6> f{};
  scgridinterpolate(x - emitt.xmean(0), y - emitt.ymean(0), z - emitt.zmean(0), f);
  return f;
}

using test::halton;

// Uniform ellipsoid of semi-axes a (x, y) and c (along the unit vector
// (sin t, 0, cos t)) about the origin, n particles taken from the Halton
// points of the enclosing cube, so that the charge density has little
// sampling noise.
Bunch ellipsoid(int n, double a, double c, double t = 0) {
  Bunch b;
  for (int i = 1; static_cast<int>(b.r.size()) < n; ++i) {
    const double x = 2 * halton(i, 2) - 1, y = 2 * halton(i, 3) - 1, z = 2 * halton(i, 5) - 1;
    if (x * x + y * y + z * z > 1) continue;
    const double xa = a * x, ya = a * y, zc = c * z;
    b.r.push_back({xa * std::cos(t) + zc * std::sin(t), ya, zc * std::cos(t) - xa * std::sin(t)});
  }
  return b;
}

TEST(FftField, RestFrameMatrices) {
  Bunch b = ellipsoid(200, 1e-3, 2e-3);
  b.p = {0, 0, 3};
  store_bunch(b, -1.0, 8);
  setup_3dfield();
  const Spch3d& s = spch3d;
  const double g = std::sqrt(10.0);
  EXPECT_NEAR(s.b_mat(3, 3), g, 1e-12);
  EXPECT_NEAR(s.b_mat(1, 1), 1, 1e-15);
  EXPECT_NEAR(s.b_mat(2, 2), 1, 1e-15);
  EXPECT_NEAR(s.field_mat(1, 1), g, 1e-12);
  EXPECT_NEAR(s.field_mat(2, 2), g, 1e-12);
  EXPECT_NEAR(s.field_mat(3, 3), 1, 1e-12);
  EXPECT_NEAR(s.field_mat(4, 2), -3, 1e-12);
  EXPECT_NEAR(s.field_mat(5, 1), 3, 1e-12);
  EXPECT_NEAR(emitt.gam_mean, g, 1e-12);
  b.p = {0, 0, 0};
  store_bunch(b, -1.0, 8);
  setup_3dfield();
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      EXPECT_EQ(s.b_mat(i, j), i == j ? 1 : 0);
      EXPECT_EQ(s.field_mat(i, j), i == j ? 1 : 0);
      EXPECT_EQ(s.field_mat(i + 3, j), 0);
    }
}

// A bunch tilted by 30 degrees in the x-z plane: the grid's z axis lies
// along its long axis, so the map takes a step along that axis to one grid
// step in z.
TEST(FftField, GridFollowsThePrincipalAxes) {
  const double t = pi / 6;
  store_bunch(ellipsoid(4000, 1e-3, 3e-3, t), 1.0, 16);
  setup_3dfield();
  const auto& g = spch3d.g_mat;
  const double along[3] = {std::sin(t), 0, std::cos(t)}, across[3] = {std::cos(t), 0, -std::sin(t)};
  double ga[3], gc[3];
  for (int i = 0; i < 3; ++i) {
    ga[i] = g(i + 1, 1) * along[0] + g(i + 1, 2) * along[1] + g(i + 1, 3) * along[2];
    gc[i] = g(i + 1, 1) * across[0] + g(i + 1, 2) * across[1] + g(i + 1, 3) * across[2];
  }
  EXPECT_LT(std::abs(ga[0]), 1e-2 * std::abs(ga[2]));
  EXPECT_LT(std::abs(ga[1]), 1e-2 * std::abs(ga[2]));
  EXPECT_LT(std::abs(gc[2]), 1e-2 * std::abs(gc[0]));
}

// The field of 1 nC in uniform ellipsoids at rest, 1e5 particles on 32^3,
// against the closed forms within 3 %: a sphere of radius 1 mm inside and
// outside, spheroids, and an ellipsoid tilted by 30 degrees in x-z.
TEST(FftField, UniformEllipsoidsAtRest) {
  struct Point {
    double x, z;  // [mm]
    int component;  // 0 Ex, 2 Ez
    double value;   // [V/m]
  };
  struct Case {
    const char* name;
    double a, c, t;
    std::vector<Point> points;
  };
  const Case cases[] = {
      {"sphere", 1, 1, 0, {{0.5, 0, 0, 8.98755e6 * 0.5}, {0, -0.7, 2, -8.98755e6 * 0.7}, {1.1, 0, 0, 8.98755 / 1.21e-6}}},
      // Inside a uniform ellipsoid the field is linear in the position: the
      // surface values Ez(0, 0, c) and Ex(a, 0, 0), taken at 0.8 of the way
      // (on the surface itself the grid rounds the kink of the field off over
      // about a cell).
      {"prolate spheroid", 1, 2, 0, {{0, 1.6, 2, 0.8 * 4.67975e6}, {0.8, 0, 0, 0.8 * 5.57073e6}}},
      {"oblate spheroid", 1, 0.5, 0, {{0, 0.4, 2, 0.8 * 1.42147e7}, {0.8, 0, 0, 0.8 * 1.27479e7}}},
      {"tilted ellipsoid", 1, 3, pi / 6,
       {{0.5, 0, 0, 1.62410e6}, {0.5, 0, 2, -6.5563e5}, {0, 1.0, 0, -1.31126e6}, {0, 1.0, 2, 1.73409e6},
        {0.3, 0.3, 0, 5.8108e5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bunch b = ellipsoid(100000, c.a * 1e-3, c.c * 1e-3, c.t);
    store_bunch(b, 1.0, 32);
    // The centre of the sample is the ellipsoid's to the sampling noise; the
    // closed forms are about the ellipsoid's own centre.
    emitt.xmean(0) = emitt.ymean(0) = emitt.zmean(0) = 0;
    setup_3dfield();
    ASSERT_FALSE(contrl.l_few_part);
    for (const Point& p : c.points) {
      const auto f = field_at(p.x * 1e-3, 0, p.z * 1e-3);
      EXPECT_NEAR(f[p.component], p.value, 0.03 * std::abs(p.value)) << p.x << " " << p.z << " " << p.component;
      EXPECT_EQ(f[3], 0);
    }
  }
}

// A bunch moving with beta*gamma = 3 that is a uniform sphere of 1 mm in its
// rest frame (in the laboratory a spheroid shortened by gamma along z): its
// laboratory field is the rest-frame sphere's, the transverse part times
// gamma, with c B = beta x E.
TEST(FftField, MovingSphereFieldIsTheBoostedRestField) {
  const double bg = 3, gamma = std::sqrt(1 + bg * bg), beta = bg / gamma;
  Bunch b = ellipsoid(100000, 1e-3, 1e-3 / gamma);
  b.p = {0, 0, bg};
  store_bunch(b, 1.0, 32);
  emitt.xmean(0) = emitt.ymean(0) = emitt.zmean(0) = 0;
  setup_3dfield();
  ASSERT_FALSE(contrl.l_few_part);
  // Inside the sphere the rest-frame field is 8.98755e6 V/m times r/a.
  const double x = 0.6e-3, zr = 0.5e-3;  // a transverse point, and a rest-frame distance along z
  auto f = field_at(x, 0, 0);
  EXPECT_NEAR(f[0], gamma * 8.98755e6 * 0.6, 0.03 * gamma * 8.98755e6 * 0.6);
  EXPECT_NEAR(f[4], beta * f[0], 1e-9 * std::abs(f[0]));  // c By = beta Ex
  f = field_at(0, 0, zr / gamma);
  EXPECT_NEAR(f[2], 8.98755e6 * 0.5, 0.03 * 8.98755e6 * 0.5);
  EXPECT_NEAR(f[3], -beta * f[1], 1e-9 * std::abs(f[2]));  // c Bx = -beta Ey
}

// The Gaussian bunch of the ring-grid tests, 1 nC with rest-frame rms sizes
// 1 mm across and 3 mm along z, at rest and at gamma = 5 (0.6 mm long in the
// laboratory), against the closed form of a Gaussian's field: the boosted
// field is the rest field with E across times gamma and c B = beta x E.
// The grid's cells, its charge per cell and the node means of the face
// fields smooth the bunch by a fraction of a cell: 32^3 nodes over the
// sample's extent of about 9 rms sizes leave the field at one rms size some
// 5 % low, 64^3 nodes a quarter of that (an error of order h^2, so that a
// frame or half-cell fault, which does not shrink that way, stands out).
TEST(FftField, GaussianBunchAtRestAndMoving) {
  constexpr double mm = 1e-3;
  struct Point {
    double x, z;    // rest-frame position [mm]
    int component;  // 0 Ex, 2 Ez
  };
  const Point points[] = {{0.5, 0, 0}, {1, 0, 0}, {1.5, 0, 0}, {0, 3, 2}, {0, -3, 2}};
  // The closed form reproduces the values of the ring-grid tests.
  EXPECT_NEAR(test::gaussian_field(1 * mm, 0, 0, mm, mm, 3 * mm, 1)[0], 8.22056e5, 1);
  EXPECT_NEAR(test::gaussian_field(0, 0, 3 * mm, mm, mm, 3 * mm, 1)[2], 5.41821e5, 1);
  struct Case {
    int nf;
    double tol;
  };
  double error[2][5] = {};
  const Case cases[] = {{32, 0.07}, {64, 0.03}};
  for (int g = 0; g < 2; ++g) {
    std::array<double, 6> rest[5];
    for (const double gam : {1.0, 5.0}) {
      SCOPED_TRACE(testing::Message() << cases[g].nf << "^3 nodes, gamma " << gam);
      const double bg = std::sqrt(gam * gam - 1), beta = bg / gam;
      Bunch b;
      for (int i = 1; i <= 100000; ++i) b.r.push_back(test::round_gaussian_point(i, 1 * mm, 3 * mm / gam));
      b.p = {0, 0, bg};
      store_bunch(b, 1.0, cases[g].nf);
      emitt.xmean(0) = emitt.ymean(0) = emitt.zmean(0) = 0;
      setup_3dfield();
      ASSERT_FALSE(contrl.l_few_part);
      for (int k = 0; k < 5; ++k) {
        const Point& p = points[k];
        const auto f = field_at(p.x * mm, 0, p.z * mm / gam);
        const double exact = test::gaussian_field(p.x * mm, 0, p.z * mm, mm, mm, 3 * mm, 1)[p.component];
        const double lab = p.component == 0 ? gam * exact : exact;
        EXPECT_NEAR(f[p.component], lab, cases[g].tol * std::abs(lab)) << p.x << " " << p.z;
        EXPECT_NEAR(f[4], beta * f[0], 1e-9 * std::abs(f[0]) + 1e-9);  // c By = beta Ex
        if (gam == 1) {
          rest[k] = f;
          error[g][k] = std::abs(f[p.component] / exact - 1);
        } else {
          // The rest-frame grid is the same: the laboratory field at gamma 5
          // is the rest field boosted.
          EXPECT_NEAR(f[0], gam * rest[k][0], 1e-6 * gam * std::abs(rest[k][0]) + 1e-6);
          EXPECT_NEAR(f[2], rest[k][2], 1e-6 * std::abs(rest[k][2]) + 1e-6);
        }
      }
    }
  }
  for (int k = 0; k < 5; ++k) EXPECT_LT(error[1][k], error[0][k] / 2.5) << points[k].x << " " << points[k].z;
}

// The interpolation on a hand-made grid of 4^3 nodes of 1 mm whose tables
// are linear in the node indices, which the trilinear weights reproduce
// exactly: on a node, between nodes, extrapolated below the first node, and
// off the grid on the last node plane.
TEST(FftField, InterpolationOnTheGrid) {
  Spch3d& s = spch3d;
  s.nxf = s.nyf = s.nzf = 4;
  alloc(12);
  for (int k = 1; k <= 5; ++k)
    for (int j = 1; j <= 5; ++j)
      for (int i = 1; i <= 5; ++i) {
        s.sc3exg(i, j, k) = i + 10 * j + 100 * k;
        s.sc3eyg(i, j, k) = -i;
        s.sc3ezg(i, j, k) = k;
      }
  for (int i = 1; i <= 3; ++i) {
    s.b_mat(i, i) = 1;
    s.g_mat(i, i) = 1000;
    s.field_mat(i, i) = 1;
  }
  s.ex_scale = 2;
  s.ey_scale = s.ez3_scale = 1;
  vector.iyvec.allocate(fortio::Bounds{1, 5});
  vector.iyvec(3) = 5;
  std::array<double, 6> f{};
  auto at = [&](double gx, double gy, double gz) {
    scgridinterpolate(gx * 1e-3, gy * 1e-3, gz * 1e-3, f);
    return f;
  };
  at(0, 0, 0);
  EXPECT_DOUBLE_EQ(f[0], 2 * 111);
  EXPECT_DOUBLE_EQ(f[1], -1);
  EXPECT_DOUBLE_EQ(f[2], 1);
  at(1.5, 0.25, 2.75);
  EXPECT_NEAR(f[0], 2 * (2.5 + 12.5 + 375), 1e-9);
  EXPECT_NEAR(f[2], 3.75, 1e-12);
  EXPECT_EQ(f[3] + f[4] + f[5], 0);
  at(-0.5, 1, 1);  // below the first node: extrapolated
  EXPECT_NEAR(f[1], -0.5, 1e-12);
  EXPECT_FALSE(contrl.l_new_field);
  ::testing::internal::CaptureStdout();
  at(3, 1, 1);  // on the last node plane: off the grid
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), " WARNING: particle outside grid\n");
  EXPECT_EQ(f[0], 0);
  EXPECT_TRUE(contrl.l_new_field);
  EXPECT_TRUE(grid.l_bunch_changed);
  // A passive particle, or one met while the transition is pending, gets no
  // field silently; so does a position that is not a number.
  contrl.l_new_field = false;
  vector.iyvec(3) = 1;
  ::testing::internal::CaptureStdout();
  at(-1, 0, 0);
  vector.iyvec(3) = 5;
  contrl.l_trans_prep = true;
  at(0, 9, 0);
  contrl.l_trans_prep = false;
  scgridinterpolate(std::nan(""), 0, 0, f);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), " WARNING: particle outside grid\n");
  EXPECT_EQ(f[0], 0);
}

// Random tables on 5 x 4 x 6 nodes, a map with shear, scale factors and a
// field matrix: at random points the interpolation gives, bit for bit, the
// trilinear form in the order of its description, scaled and turned by the
// field matrix.
void random_grid(std::mt19937& gen) {
  reset_state();
  Spch3d& s = spch3d;
  s.nxf = 5, s.nyf = 4, s.nzf = 6;
  alloc(12);
  std::uniform_real_distribution<double> u(-1, 1);
  for (auto* t : {&s.sc3exg, &s.sc3eyg, &s.sc3ezg})
    for (double& v : *t) v = u(gen);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      s.b_mat(i, j) = (i == j ? 1.2 : 0.1 * u(gen));
      s.g_mat(i, j) = (i == j ? 900 : 50 * u(gen));
    }
  for (int i = 1; i <= 6; ++i)
    for (int j = 1; j <= 3; ++j) s.field_mat(i, j) = u(gen);
  s.xgmi = -1.5e-3, s.ygmi = -1.2e-3, s.zgmi = -2.5e-3;
  s.ex_scale = 1.1, s.ey_scale = 0.9, s.ez3_scale = 1.05;
  vector.iyvec.allocate(fortio::Bounds{1, 5});
  vector.iyvec(3) = 5;
}

TEST(FftField, InterpolationIsThePlainTrilinearFormBitForBit) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> u(-1, 1);
  random_grid(gen);
  const Spch3d& s = spch3d;
  int on_grid = 0;
  for (int p = 0; p < 200; ++p) {
    const double x = 1.5e-3 * u(gen), y = 1.5e-3 * u(gen), z = 2.5e-3 * u(gen);
    double r[3], g[3];
    for (int i = 0; i < 3; ++i) r[i] = s.b_mat(i + 1, 1) * x + s.b_mat(i + 1, 2) * y + s.b_mat(i + 1, 3) * z;
    r[0] -= s.xgmi, r[1] -= s.ygmi, r[2] -= s.zgmi;
    for (int i = 0; i < 3; ++i) g[i] = s.g_mat(i + 1, 1) * r[0] + s.g_mat(i + 1, 2) * r[1] + s.g_mat(i + 1, 3) * r[2];
    if (!(g[0] > -1 && g[0] < s.nxf - 1 && g[1] > -1 && g[1] < s.nyf - 1 && g[2] > -1 && g[2] < s.nzf - 1)) continue;
    ++on_grid;
    const int ix = static_cast<int>(g[0]) + 1, iy = static_cast<int>(g[1]) + 1, iz = static_cast<int>(g[2]) + 1;
    const double fx = g[0] - (ix - 1), fy = g[1] - (iy - 1), fz = g[2] - (iz - 1);
    auto value = [&](const fortio::Array<double, 3>& t) {
      auto b = [&](int k) {
        return (1 - fy) * ((1 - fx) * t(ix, iy, k) + fx * t(ix + 1, iy, k)) +
               fy * ((1 - fx) * t(ix, iy + 1, k) + fx * t(ix + 1, iy + 1, k));
      };
      return (1 - fz) * b(iz) + fz * b(iz + 1);
    };
    const double e[3] = {s.ex_scale * value(s.sc3exg), s.ey_scale * value(s.sc3eyg), s.ez3_scale * value(s.sc3ezg)};
    std::array<double, 6> f{};
    scgridinterpolate(x, y, z, f);
    for (int m = 1; m <= 6; ++m)
      ASSERT_EQ(f[m - 1], s.field_mat(m, 1) * e[0] + s.field_mat(m, 2) * e[1] + s.field_mat(m, 3) * e[2]) << p << " " << m;
  }
  EXPECT_GT(on_grid, 50);
}

// The interpolation of blocks of points gives, on every instruction set of
// this processor, what the interpolation point by point gives, bit for bit,
// also for points off the grid, which it marks and leaves silent; with the
// test field and with too few particles it gives what they give.
TEST(FftField, BlockInterpolationIsThePointByPointOneBitForBit) {
  std::mt19937 gen(12);
  std::uniform_real_distribution<double> u(-1, 1);
  random_grid(gen);
  const int n = 200;  // twelve full blocks and one of eight points
  std::vector<double> x(n), y(n), z(n);
  // Every fourth point spread three times wider, so that many lie off the grid.
  for (int p = 0; p < n; ++p) {
    const double w = p % 4 == 0 ? 3 : 1;
    x[p] = 1.5e-3 * w * u(gen), y[p] = 1.5e-3 * w * u(gen), z[p] = 2.5e-3 * w * u(gen);
  }
  x[5] = std::nan("");
  auto compare = [&](const char* what) {
    std::vector<std::array<double, 6>> point(n);
    std::vector<bool> off(n);
    for (int p = 0; p < n; ++p) {
      contrl.l_new_field = false;
      ::testing::internal::CaptureStdout();
      scgridinterpolate(x[p], y[p], z[p], point[p]);
      off[p] = !::testing::internal::GetCapturedStdout().empty();
    }
    const int n_off = static_cast<int>(std::count(off.begin(), off.end(), true));
    if (std::string(what) == "grid") {
      EXPECT_GT(n_off, 20);
      EXPECT_LT(n_off, n - 50);
    }
    for (const LaneIsa isa : {LaneIsa::sse2, LaneIsa::avx2, LaneIsa::avx512}) {
      if (!lane_isa_available(isa)) continue;
      push_lanes.isa = isa;
      contrl.l_new_field = false;
      std::vector<GridBlockField> blocks((n + grid_block - 1) / grid_block);
      ::testing::internal::CaptureStdout();
      for (int p0 = 0; p0 < n; p0 += grid_block)
        scgridinterpolate_block(std::min(grid_block, n - p0), &x[p0], &y[p0], &z[p0], blocks[p0 / grid_block]);
      EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
      EXPECT_FALSE(contrl.l_new_field);
      for (int p = 0; p < n; ++p) {
        const GridBlockField& out = blocks[p / grid_block];
        const int j = p % grid_block;
        ASSERT_EQ(out.off[j], off[p]) << what << " " << p;
        for (int c = 0; c < 6; ++c)
          ASSERT_EQ(std::memcmp(&out.field[c][j], &point[p][c], sizeof(double)), 0)
              << what << ", lanes " << static_cast<int>(isa) << ", point " << p << ", component " << c;
      }
    }
  };
  compare("grid");
  spch3d_test_field.on = true;
  spch3d_test_field.field = {1, 2, 3, 4, 5, 6};
  compare("test field");
  EXPECT_EQ(spch3d_test_field.rel[2], z[n - 1]);
  spch3d_test_field.on = false;
  contrl.l_few_part = true;
  compare("few particles");
}

// The work arrays keep what an earlier computation left in them (the
// Green's function in the charge array): a field computed after another one
// is, bit for bit, the field computed in fresh arrays.
TEST(FftField, FieldDoesNotDependOnTheComputationBefore) {
  const Bunch first = ellipsoid(3000, 1e-3, 3e-3, pi / 6), second = ellipsoid(2000, 2e-3, 0.5e-3);
  store_bunch(second, 1.0, 16);
  setup_3dfield();
  const fortio::Array<double, 3> fresh[3] = {spch3d.sc3exg, spch3d.sc3eyg, spch3d.sc3ezg};
  store_bunch(first, -2.0, 16);
  setup_3dfield();
  const int n = static_cast<int>(second.r.size());
  input.n_part = n;
  for (int k = 0; k < n; ++k)
    for (int a = 0; a < 3; ++a) vector.pvec(a + 1, k) = second.r[k][a], vector.pvec(8, k) = 1.0 / n;
  double m[3] = {0, 0, 0};
  for (const auto& r : second.r)
    for (int a = 0; a < 3; ++a) m[a] += r[a] / n;
  emitt.xmean(0) = m[0], emitt.ymean(0) = m[1], emitt.zmean(0) = m[2];
  setup_3dfield();
  ASSERT_FALSE(contrl.l_few_part);
  const fortio::Array<double, 3>* now[3] = {&spch3d.sc3exg, &spch3d.sc3eyg, &spch3d.sc3ezg};
  for (int c = 0; c < 3; ++c) {
    ASSERT_EQ(now[c]->size(), fresh[c].size());
    EXPECT_TRUE(std::equal(fresh[c].data(), fresh[c].data() + fresh[c].size(), now[c]->data())) << c;
  }
}

// Too few particles or no extent: no field.
TEST(FftField, TooSmallABunchHasNoField) {
  Bunch b;
  for (int k = 0; k < 5; ++k) b.r.push_back({1e-4 * k, 2e-4 * k * k, 1e-4 * (k % 3)});
  store_bunch(b, -1.0, 8);
  setup_3dfield();
  EXPECT_TRUE(contrl.l_few_part);
  b.r.push_back({3e-4, 1e-4, 5e-4});
  for (auto& r : b.r) r[1] = 0;  // flat in y
  store_bunch(b, -1.0, 8);
  setup_3dfield();
  EXPECT_TRUE(contrl.l_few_part);
  ::testing::internal::CaptureStdout();
  const auto f = field_at(1, 1, 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(f[0], 0);
}

}  // namespace
}  // namespace vorix
