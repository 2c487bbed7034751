// Projection of the observation point onto the path, and the retardation
// limits.
#include <gtest/gtest.h>

#include <cmath>

#include "fld_fixture.h"
#include "kalindor/fieldlib/fldeval.h"

namespace kalindor::testing {
namespace {

using Circle = CirclePath;

TEST(Projection, NearestPointOfACircle) {
  fldhok.path = &Circle::path;
  struct Case {
    double angle, offset, z;  // offset outwards from the circle
  };
  for (const Case c : {Case{0.05, 1e-3, 0}, Case{0.3, -2e-3, 0}, Case{-0.2, 0, 0}, Case{0.1, 5e-3, 4e-3}}) {
    const double rr = Circle::radius + c.offset;
    const Vec3 r{rr * std::sin(c.angle), Circle::radius - rr * std::cos(c.angle), c.z};
    pthinv();
    fldprj(r, -5, 5, 1e-16);
    double s = 0, d = 0, beta = 0;
    Path11 rec;
    fldprg(s, d, rec, beta);
    EXPECT_NEAR(s, Circle::radius * c.angle, 1e-11) << c.angle;
    EXPECT_NEAR(d, std::hypot(c.offset, c.z), 1e-12) << c.angle;
    EXPECT_NEAR(rec[2], Circle::radius * std::sin(c.angle), 1e-11);
    // A new observation point keeps the path point.
    prjobs({rec[2], rec[3], 0.25});
    fldprg(s, d, rec, beta);
    EXPECT_NEAR(d, 0.25, 1e-15);
  }
}

// On a straight path the reference passes s at s / (beta c); the emission
// point s of a retarded source satisfies t -+ dt - s/(beta c) = R(s)/c.
double retarded_root(double t, double dt, const Vec3& r, double h, int mode) {
  const double bc = StraightPath::beta() * c_light;
  const double dz = mode == 1 ? std::fabs(r[2]) + h : std::fmax(std::fabs(r[2]) - h, 0.0);
  const auto f = [&](double s) {
    const double rr = std::sqrt((r[0] - s) * (r[0] - s) + r[1] * r[1] + dz * dz);
    return t + (mode == 1 ? -dt : dt) - s / bc - rr / c_light;
  };
  double lo = -100, hi = r[0];
  for (int i = 0; i < 200; ++i) {
    const double m = 0.5 * (lo + hi);
    (f(m) > 0 ? lo : hi) = m;
  }
  return 0.5 * (lo + hi);
}

TEST(RetardationLimits, RootsOnAStraightPathAndItsContinuation) {
  StraightPath::install(50);
  valid_settings();
  const Vec3 r{0.3, 2e-3, 1e-3};
  const double t = 0.3 / (StraightPath::beta() * c_light), dt = 2e-12;
  // Both roots inside the range, the vertical separation widened and
  // narrowed by h.
  const double h = 5e-4;
  f12ini(t, r, -5, 1.0, dt, h, 1e-13);
  double g1 = 0, g2 = 0;
  f12get(g1, g2);
  EXPECT_NEAR(g1, retarded_root(t, dt, r, h, 1), 1e-9);
  EXPECT_NEAR(g2, retarded_root(t, dt, r, h, 2), 1e-9);
  // A range that starts between the roots or beyond both takes them from
  // the straight continuation before its start.
  const double s1 = retarded_root(t, dt, r, 0, 1), s2 = retarded_root(t, dt, r, 0, 2);
  ASSERT_LT(s1, s2);
  for (const double s_lo : {s1 - 0.5, 0.5 * (s1 + s2), s2 + 1e-3}) {
    pthinv();
    f12ini(t, r, s_lo, 1.0, dt, 0, 1e-13);
    f12get(g1, g2);
    EXPECT_NEAR(g1, s1, 1e-9) << s_lo;
    EXPECT_NEAR(g2, s2, 1e-9) << s_lo;
  }
  // A range that ends before the first root: both limits at its end.
  f12ini(t, r, s1 - 1, s1 - 0.01, dt, 0, 1e-13);
  f12get(g1, g2);
  EXPECT_EQ(g1, s1 - 0.01);
  EXPECT_EQ(g2, s1 - 0.01);
}

}  // namespace
}  // namespace kalindor::testing
