#include "vorix/fields/cavity.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "cavity_deck.h"
#include "vorix/core/cavity.h"
#include "vorix/core/temp_file.h"

namespace vorix::test {
namespace {

using Getem = CavityDeck;
using Vec = std::array<double, 3>;

constexpr double two_pi = 6.28318530718;

struct Field {
  Vec e{7, 7, 7}, b{7, 7, 7};  // 7: not written
  int j = -1;
};

Field at(double x, double y, double z, double t) {
  Field f;
  getem(x, y, z, f.e[0], f.e[1], f.e[2], f.b[0], f.b[1], f.b[2], t, f.j);
  return f;
}

// Time at which the RF phase of cavity j is psi.
double time_of(int j, double psi) { return (psi - cavity.phi(j)) / cavity.omega(j); }

const auto flat = [](double) { return 1.0; };

TEST_F(Getem, OutsideEveryCavityNothingIsWritten) {
  table(1, "a.dat", sampled(0.1, 0.2, 10, flat));
  ASSERT_FALSE((run(), stopped));
  for (double z : {0.0999999, 0.2000001, -1.0, 5.0}) {
    const Field f = at(0, 0, z, 0.3);
    EXPECT_EQ(f.j, 0) << z;
    EXPECT_EQ(f.e, (Vec{7, 7, 7})) << z;
    EXPECT_EQ(f.b, (Vec{7, 7, 7})) << z;
  }
}

// Both table ends lie inside; on the axis Ez = E0 sin(psi), no transverse
// field; off the axis Ez varies as sin and c B as cos of the same phase.
TEST_F(Getem, TableEndsAndTimeDependence) {
  table(1, "a.dat", sampled(0.1, 0.2, 10, [](double z) { return 1 + z; }), 1.3, 12);
  ASSERT_FALSE((run(), stopped));
  const double e_first = 12e6 * 1.1 / 1.2, e_last = 12e6;
  for (double psi : {0.3, 2.0, 4.5}) {
    const double t = time_of(1, psi);
    Field f = at(0, 0, 0.1, t);
    EXPECT_EQ(f.j, 1);
    EXPECT_NEAR(f.e[2], e_first * std::sin(psi), 1e-6);
    f = at(0, 0, 0.2, t);
    EXPECT_EQ(f.j, 1);
    EXPECT_NEAR(f.e[2], e_last * std::sin(psi), 1e-6);
    for (double v : {f.e[0], f.e[1], f.b[0], f.b[1], f.b[2]}) EXPECT_EQ(v, 0);
  }
  const double r = 0.002;
  const Field s = at(r, 0, 0.15, time_of(1, two_pi / 4));   // sin = 1, cos = 0
  const Field c = at(r, 0, 0.15, time_of(1, 0));            // sin = 0, cos = 1
  EXPECT_NEAR(c.e[2], 0, 1e-9 * std::abs(s.e[2]));
  EXPECT_NEAR(s.b[1], 0, 1e-9 * std::abs(c.b[1]));
  // Er = -r E0'/2 and c B_theta = r k E0 / 2 for a slowly varying E0.
  const double k = two_pi * 1.3 / 0.299792458, e0 = 12e6 * 1.15 / 1.2;
  EXPECT_NEAR(s.e[0], -r * 12e6 / 1.2 / 2, 1e-6 * e0);
  EXPECT_NEAR(c.b[1], r * k * e0 / 2, 1e-6 * e0);
  EXPECT_NEAR(c.b[0], 0, 1e-9);
}

// With "C_HIGHER_ORDER", where E0 is flat, at k r = 0.2 the expansion gives
// the pillbox mode J0(kr) and J1(kr) to within 3e-5.
TEST_F(Getem, HigherOrderTermsFollowThePillboxMode) {
  table(1, "a.dat", sampled(0, 0.2, 40, flat), 1.3, 1);
  cavity.c_higher_order(1) = true;
  ASSERT_FALSE((run(), stopped));
  const double k = two_pi * 1.3 / 0.299792458, r = 0.2 / k, e0 = 1e6;
  const double c45 = std::sqrt(0.5);
  const Field s = at(r * c45, r * c45, 0.1, time_of(1, two_pi / 4));
  const Field c = at(r * c45, r * c45, 0.1, time_of(1, 0));
  EXPECT_NEAR(s.e[2] / e0, 0.99, 1e-12);
  EXPECT_NEAR(s.e[2] / e0, 0.990025, 3e-5);
  EXPECT_NEAR(std::hypot(s.e[0], s.e[1]) / e0, 0, 1e-12);
  const double b_theta = -c.b[0] * c45 + c.b[1] * c45;
  EXPECT_NEAR(b_theta / e0, 0.0995, 1e-12);
  EXPECT_NEAR(b_theta / e0, 0.099501, 3e-5);
  EXPECT_NEAR(c.b[0] * c45 + c.b[1] * c45, 0, 1e-9);  // no radial B
  const Field axis = at(0, 0, 0.1, time_of(1, 1.0));
  for (double v : {axis.e[0], axis.e[1], axis.b[0], axis.b[1], axis.b[2]}) EXPECT_EQ(v, 0);
}

// A static table gives E times the time factor at every time, and no B.
TEST_F(Getem, StaticTableScalesWithTheTimeFactor) {
  table(1, "dc.dat", sampled(0, 0.1, 10, flat), 0, 5);
  cavity.c_higher_order(1) = true;
  ASSERT_FALSE((run(), stopped));
  ASSERT_TRUE(cavity.l_static_e(1));
  cavity.time_factor(1) = 0.5;
  for (double t : {0.0, 0.37, 11.0}) {
    const Field f = at(0.001, 0, 0.05, t);
    EXPECT_NEAR(f.e[2], 0.5 * 5e6, 1e-6);
    EXPECT_EQ(f.b, (Vec{0, 0, 0}));
  }
}

// Cavity 1 overlaps cavity 2: where both act the fields add and ic = 2,
// where only cavity 2 acts it alone, where only 1 acts it alone.
TEST_F(Getem, OverlappingCavitiesAreSummed) {
  table(1, "a.dat", sampled(0, 0.1, 10, flat), 0, 3);
  table(2, "b.dat", sampled(0.05, 0.15, 10, flat), 0, 4);
  ASSERT_FALSE((run(), stopped));
  struct Case {
    double z, ez;
    int j;
  } cases[] = {{0.02, 3e6, 1}, {0.07, 7e6, 2}, {0.05, 7e6, 2}, {0.1, 7e6, 2}, {0.12, 4e6, 2}};
  for (const Case& c : cases) {
    const Field f = at(0, 0, c.z, 0);
    EXPECT_EQ(f.j, c.j) << c.z;
    EXPECT_NEAR(f.e[2], c.ez, 1e-6) << c.z;
  }
}

// "C_XKICK" 1e-3: at the centre of the kick range the axis sees the field
// 1 mm off axis; at the range ends nothing moves.
TEST_F(Getem, CouplerKickMovesTheFieldAxis) {
  const auto slope = [](double z) { return 1 + 3 * z; };
  table(1, "a.dat", sampled(0, 0.1, 20, slope));
  table(2, "b.dat", sampled(1, 1.1, 20, [&](double z) { return slope(z - 1); }));  // 1 m on, no kick
  cavity.c_xkick(1) = 1e-3;
  cavity.c_zkickmin(1) = 0.02;
  cavity.c_zkickmax(1) = 0.06;
  const std::string out = run();
  ASSERT_FALSE(stopped) << out;
  EXPECT_TRUE(contains(out, "     coupler kick is applied\n")) << out;
  const double t = time_of(1, 1.0);
  cavity.phi(2) = cavity.phi(1);
  const Field kicked = at(0, 0, 0.04, t);
  const Field off = at(-1e-3, 0, 1.04, t);
  ASSERT_NE(kicked.e[0], 0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(kicked.e[k], off.e[k], 1e-9 * std::abs(off.e[2])) << k;
    EXPECT_NEAR(kicked.b[k], off.b[k], 1e-9 * std::abs(off.e[2])) << k;
  }
  for (double z : {0.02, 0.06}) {
    const Field f = at(0, 0, z, t);
    EXPECT_EQ(f.e[0], 0) << z;
    EXPECT_EQ(f.b[1], 0) << z;
  }
}

// Rotation matrices of the turn into the cavity frame, applied to (x, y, d)
// with d = z - zc: about y by the x angle, about x by the y angle, about z.
using Mat = std::array<Vec, 3>;
Vec mul(const Mat& m, const Vec& v) {
  Vec r{};
  for (int i = 0; i < 3; ++i) r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
  return r;
}
Mat transpose(const Mat& m) {
  Mat t{};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) t[i][k] = m[k][i];
  return t;
}
Mat times(const Mat& a, const Mat& b) {
  Mat r{};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) r[i][k] = a[i][0] * b[0][k] + a[i][1] * b[1][k] + a[i][2] * b[2][k];
  return r;
}
Mat turn(double ax, double ay, double az) {
  const double c1 = std::cos(ax), s1 = std::sin(ax), c2 = std::cos(ay), s2 = std::sin(ay);
  const double c3 = std::cos(az), s3 = std::sin(az);
  const Mat m1{{{c1, 0, -s1}, {0, 1, 0}, {s1, 0, c1}}};
  const Mat m2{{{1, 0, 0}, {0, c2, -s2}, {0, s2, c2}}};
  const Mat m3{{{c3, s3, 0}, {-s3, c3, 0}, {0, 0, 1}}};
  return times(m3, times(m2, m1));
}

// A rotated cavity's field is the unrotated one's at the point turned into
// its frame, turned back; a TE table keeps its Bz up to the cosine.
TEST_F(Getem, RotatedCavityTurnsPointAndField) {
  const auto shape = [](double z) { return std::sin(30 * z) + 0.2; };
  table(1, "a.dat", sampled(0, 0.1, 50, shape));
  table(2, "b.dat", sampled(1, 1.1, 50, [&](double z) { return shape(z - 1); }));
  table(3, "TE_c.dat", sampled(2, 2.1, 50, flat), 1.3, 0.2);
  table(4, "TE_d.dat", sampled(3, 3.1, 50, flat), 1.3, 0.2);
  for (int j : {1, 2}) cavity.c_higher_order(j) = true;
  const double ax = 0.03, ay = -0.02, az = 0.4;
  cavity.c_xrot(1) = ax;
  cavity.c_yrot(1) = ay;
  cavity.c_zrot(1) = az;
  cavity.c_yrot(3) = 0.05;
  ASSERT_FALSE((run(), stopped));
  for (int j = 2; j <= 4; ++j) cavity.phi(j) = cavity.phi(1);
  const Mat m = turn(ax, ay, az), back = transpose(m);
  const double t = time_of(1, 0.8), zc = 0.05;
  for (const Vec& p : {Vec{0.002, -0.001, 0.03}, Vec{-0.003, 0.0015, 0.07}, Vec{0, 0, 0.05}}) {
    const Field f = at(p[0], p[1], p[2], t);
    ASSERT_EQ(f.j, 1);
    const Vec local = mul(m, Vec{p[0], p[1], p[2] - zc});
    const Field g = at(local[0], local[1], local[2] + zc + 1, t);
    ASSERT_EQ(g.j, 2);
    const Vec e = mul(back, g.e), b = mul(back, g.b);
    const double scale = std::abs(g.e[2]) + std::abs(g.b[0]) + std::abs(g.b[1]);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(f.e[k], e[k], 1e-12 * scale) << k;
      EXPECT_NEAR(f.b[k], b[k], 1e-12 * scale) << k;
    }
  }
  const double t3 = time_of(3, two_pi / 4);
  const Field r = at(0, 0, 2.05, t3), u = at(0, 0, 3.05, t3);
  EXPECT_NEAR(r.b[2], u.b[2] * std::cos(0.05), 1e-12 * std::abs(u.b[2]));
  EXPECT_NEAR(r.b[1], u.b[2] * std::sin(0.05), 1e-12 * std::abs(u.b[2]));
  EXPECT_EQ(r.b[0], 0);
}

// The interval search gives the same field from any start, also after the
// table is rebuilt shorter.
TEST_F(Getem, IntervalSearchFromAnyStart) {
  const auto shape = [](double z) { return std::cos(25 * z); };
  table(1, "a.dat", sampled(0, 0.2, 200, shape));
  ASSERT_FALSE((run(), stopped));
  const double t = time_of(1, 1.2);
  const Field ref = at(0.001, 0, 0.0123, t);
  at(0, 0, 0.199, t);  // far up the table
  const Field again = at(0.001, 0, 0.0123, t);
  EXPECT_EQ(ref.e, again.e);
  EXPECT_EQ(ref.b, again.b);
  EXPECT_GT(cavity.i_old(1), 1);
  // A scan step rebuilds a shorter table: the search starts afresh.
  table(1, "a.dat", sampled(0, 0.02, 10, shape));
  temp_file.temp_buf.allocate(fortio::Bounds{0, temp_file.temp_len});
  ::testing::internal::CaptureStdout();
  int j = 1;
  reade(j);
  ::testing::internal::GetCapturedStdout();
  const Field shorter = at(0, 0, 0.02, t);
  EXPECT_EQ(shorter.j, 1);
  EXPECT_NEAR(shorter.e[2], 10e6 * std::cos(25 * 0.02) * std::sin(1.2), 1e-6);
}

}  // namespace
}  // namespace vorix::test
