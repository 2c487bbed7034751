// The field of a uniformly charged ring cell against the exact ring field
// integrated over the cell by brute force, against the closed form on the
// axis of a solid cylinder and against a point charge far away.
#include "vorix/spch/ring_integrals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "ring_field_exact.h"
#include "ring_fixture.h"
#include "vorix/core/grid.h"
#include "vorix/core/push_lanes.h"
#include "vorix/core/ring_cubature.h"
#include "vorix/core/ring_tables.h"
#include "vorix/core/spch.h"
#include "vorix/core/state.h"
#include "vorix/deck/alloc.h"
#include "vorix/spch/ring_tables.h"

namespace vorix {
namespace {

constexpr double mm = 1e-3;

// Break points of one direction of the brute-force rule: 8 equal panels,
// refined geometrically towards the point's coordinate p when it lies in or
// near the interval, where the integrand is steep or singular.
std::vector<double> breaks(double lo, double hi, double p) {
  std::vector<double> x;
  for (int i = 0; i <= 8; ++i) x.push_back(lo + (hi - lo) * i / 8);
  if (p > lo - (hi - lo) && p < hi + (hi - lo))
    for (int k = 1; k <= 30; ++k)
      for (double s : {-1.0, 1.0}) {
        const double t = p + s * (hi - lo) * std::ldexp(1.0, -k);
        if (t > lo && t < hi) x.push_back(t);
      }
  if (p > lo && p < hi) x.push_back(p);
  std::sort(x.begin(), x.end());
  x.erase(std::unique(x.begin(), x.end()), x.end());
  return x;
}

// The cell field by a product 8-point Gauss-Legendre rule on the refined
// panels: the exact ring field at (r', z') times r', averaged over the cell's
// charge (2 / ((r2^2 - r1^2) dz) times the integral).
test::RingField brute_force(double r1, double r2, double z1, double z2, double r, double z) {
  static const double x8[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267,
                               0.9602898564975363};
  static const double w8[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745,
                               0.1012285362903763};
  const auto rb = breaks(r1, r2, r), zb = breaks(z1, z2, z);
  test::RingField sum;
  for (std::size_t i = 0; i + 1 < rb.size(); ++i) {
    const double rc = (rb[i] + rb[i + 1]) / 2, rh = (rb[i + 1] - rb[i]) / 2;
    for (std::size_t j = 0; j + 1 < zb.size(); ++j) {
      const double zc = (zb[j] + zb[j + 1]) / 2, zh = (zb[j + 1] - zb[j]) / 2;
      for (int a = 0; a < 8; ++a) {
        const double rp = rc + (a < 4 ? -x8[a] : x8[a - 4]) * rh;
        const double wr = w8[a % 4] * rh;
        for (int b = 0; b < 8; ++b) {
          const double zp = zc + (b < 4 ? -x8[b] : x8[b - 4]) * zh;
          const double w = wr * w8[b % 4] * zh * rp;
          const auto f = test::exact_ring_field(rp, zp, r, z);
          sum.er += w * f.er;
          sum.ez += w * f.ez;
        }
      }
    }
  }
  const double ag = 2 / ((r2 * r2 - r1 * r1) * (z2 - z1));
  sum.er *= ag;
  sum.ez *= ag;
  return sum;
}

enum class Method { far_ring, gauss_legendre, adaptive_a, adaptive_b, adaptive_c, hole, long_cell };

Method method_taken(const RingIntegralCounts& c) {
  if (c.midplane_hole) return Method::hole;
  if (c.midplane_long) return Method::long_cell;
  if (c.far_ring) return Method::far_ring;
  if (c.adaptive_a) return Method::adaptive_a;
  if (c.adaptive_b) return Method::adaptive_b;
  if (c.adaptive_c) return Method::adaptive_c;
  return Method::gauss_legendre;
}

// One point per method (cell bounds and point in mm), each against the brute
// force within 2e-3 of the field's magnitude.
TEST(IntRing, EveryMethodAgreesWithTheIntegratedRingField) {
  struct Case {
    const char* what;
    double r1, r2, z1, z2, r, z;
    Method method;
  } cases[] = {
      {"far thin cell", 1.0, 1.2, 0, 1, 0.5, 7.0, Method::far_ring},
      {"Gauss-Legendre, one pair", 1, 2, 0, 1, 2.5, -1.0, Method::gauss_legendre},
      {"Gauss-Legendre, three pairs along z", 1, 1.5, 0, 2, 3.0, -1.0, Method::gauss_legendre},
      {"Gauss-Legendre, two pairs along r", 1, 3, 0, 0.6, 4.0, -0.4, Method::gauss_legendre},
      {"adaptive A, inside a flat cell", 1, 3, 0, 0.5, 2.0, 0.3, Method::adaptive_a},
      {"adaptive A, beside a flat cell", 1, 3, 0, 0.5, 3.2, 0.8, Method::adaptive_a},
      {"adaptive A, just above the upper face", 1, 3, 0, 0.5, 2.0, 0.502, Method::adaptive_a},
      {"adaptive A, just below the lower face", 1, 3, 0, 0.5, 2.0, -0.002, Method::adaptive_a},
      {"adaptive B, in the hole below", 1, 2, 0, 1, 0.7, -0.5, Method::adaptive_b},
      {"adaptive B, inside", 1, 2, 0, 1, 1.5, 0.8, Method::adaptive_b},
      {"adaptive C, above a long thin cell", 1, 1.1, 0, 1, 2.0, 1.5, Method::adaptive_c},
      {"midplane in the hole of a long cell", 1, 2, 0, 1, 0.5, 0.5, Method::hole},
      {"midplane of a long cell, inside", 0, 1, 0, 4, 0.5, 2.0, Method::long_cell},
      {"midplane of a long cell, outside", 0, 1, 0, 4, 3.0, 2.0, Method::long_cell},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_state();
    double er, ez;
    int_ring(c.r1 * mm, c.r2 * mm, c.z1 * mm, c.z2 * mm, c.r * mm, c.z * mm, er, ez);
    EXPECT_EQ(method_taken(ring_integral_counts), c.method);
    const auto ref = brute_force(c.r1 * mm, c.r2 * mm, c.z1 * mm, c.z2 * mm, c.r * mm, c.z * mm);
    const double mag = std::hypot(ref.er, ref.ez);
    EXPECT_NEAR(er, ref.er, 2e-3 * mag);
    EXPECT_NEAR(ez, ref.ez, 2e-3 * mag);
    if (c.method == Method::hole) { EXPECT_LE(er, 0.0); }
    if (c.method == Method::hole || c.method == Method::long_cell) { EXPECT_EQ(ez, 0.0); }
  }
}

// On the axis of a solid cylinder (radius a, length L) at distances d1 < d2
// from its faces: Ez = 17.975 Q (L - sqrt(d2^2 + a^2) + sqrt(d1^2 + a^2)) /
// (a^2 L) V/m for Q in nC, pointing away from the cylinder.  Points beyond
// the upper face are where the ring grid observes its cells (z1 = 0, z > 0);
// below the lower face the fixed rule serves, which is accurate from about
// two cell lengths on (at 0.1 L below it is some per cent off).
TEST(IntRing, SolidCylinderOnTheAxis) {
  struct Case {
    double a, d1, side;  // in units of L; side +1 beyond the upper face, -1 below the lower
  } cases[] = {{0.5, 0.1, 1}, {0.5, 0.5, 1}, {0.5, 2.0, 1}, {2.0, 0.1, 1}, {2.0, 0.5, 1},
               {2.0, 2.0, 1}, {0.5, 2.0, -1}, {2.0, 2.0, -1}, {1.0, 3.0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "a = " << c.a << " L, d1 = " << c.d1 << " L, side " << c.side);
    const double len = 1 * mm, ra = c.a * len, d = c.d1 * len, d2 = d + len;
    const double z = c.side < 0 ? -d : len + d;
    double er, ez;
    int_ring(0, ra, 0, len, 0, z, er, ez);
    const double expect =
        c.side * 17.975 * (len - std::hypot(d2, ra) + std::hypot(d, ra)) / (ra * ra * len);
    EXPECT_NEAR(5.72165317 * ez, expect, 2e-3 * std::abs(expect));
    EXPECT_EQ(er, 0.0);
  }
}

// Far from the cell its field is that of a point charge at the cell's
// centroid: in this normalisation (pi/2) times the unit vector over R^2.
TEST(IntRing, FarCellIsAPointCharge) {
  const double r1 = 0.5 * mm, r2 = 1.5 * mm, z1 = 0, z2 = 1 * mm;
  for (auto [r, z] : {std::pair{60.0, 100.0}, {30.0, -80.0}, {0.0, 150.0}}) {
    SCOPED_TRACE(testing::Message() << "r = " << r << " mm, z = " << z << " mm");
    double er, ez;
    int_ring(r1, r2, z1, z2, r * mm, z * mm, er, ez);
    const double dz = z * mm - 0.5 * mm;
    const double rr = std::hypot(r * mm, dz);
    const double scale = (3.14159265359 / 2) / (rr * rr * rr);
    EXPECT_NEAR(er, scale * r * mm, 2e-3 * scale * rr);
    EXPECT_NEAR(ez, scale * dz, 2e-3 * scale * rr);
  }
}

// A cell as long as half its width takes the default radial pair and the
// near zone dz, but not the flat-cell cubature, which needs G below 0.5.
TEST(IntRing, AspectRatioOneHalfIsNotAFlatCell) {
  double er, ez;
  int_ring(1 * mm, 3 * mm, 0, 1 * mm, 2 * mm, 0.3 * mm, er, ez);
  EXPECT_EQ(ring_integral_counts.adaptive_a, 0);
  EXPECT_EQ(ring_integral_counts.adaptive_b, 1);
  const auto ref = brute_force(1 * mm, 3 * mm, 0, 1 * mm, 2 * mm, 0.3 * mm);
  EXPECT_NEAR(er, ref.er, 2e-3 * std::hypot(ref.er, ref.ez));
  EXPECT_NEAR(ez, ref.ez, 2e-3 * std::hypot(ref.er, ref.ez));
}

// The cubature's convergence test still sees the errors of earlier calls:
// an integral after a hard one (a point inside the cell just off its
// midplane, whose radial cubature ends at the work store) agrees with the same integral from a fresh start.
TEST(IntRing, ResultAfterAHardIntegralAgreesWithAFreshOne) {
  auto easy = [] {
    double er, ez;
    int_ring(1 * mm, 2 * mm, 0, 1 * mm, 1.5 * mm, 0.8 * mm, er, ez);
    return std::pair{er, ez};
  };
  reset_state();
  const auto fresh = easy();
  reset_state();
  double er, ez;
  int_ring(1 * mm, 3 * mm, 0, 0.5 * mm, 2 * mm, 0.25000001 * mm, er, ez);
  EXPECT_GT(ring_integral_counts.limit_stops, 0);
  const auto after = easy();
  EXPECT_NEAR(after.first, fresh.first, 1e-5 * std::abs(fresh.first));
  EXPECT_NEAR(after.second, fresh.second, 1e-5 * std::abs(fresh.second));
}

// The cubature stops within its work store and evaluation limit and counts
// 17 evaluations per rule application.
TEST(UbfInt, EvaluationsComeInRuleApplications) {
  double v;
  ubf_int(1, 2 * mm, 0.25 * mm, 1 * mm, 3 * mm, 0, 0.5 * mm, v);
  EXPECT_EQ(ring_integral_counts.cubatures, 1);
  EXPECT_EQ((ring_integral_counts.evaluations - 17) % 34, 0);
  EXPECT_LE(ring_integral_counts.evaluations, 17 + 34 * 713);
  double untouched = 7;
  ubf_int(3, 2 * mm, 0.25 * mm, 1 * mm, 3 * mm, 0, 0.5 * mm, untouched);
  EXPECT_EQ(untouched, 7);
}

}  // namespace
}  // namespace vorix

namespace vorix {
namespace {

template <class T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// The cubature with its rule's points on vector lanes gives what it gives
// with one integrand call per point, bit for bit, on every instruction set:
// single integrals with points where the integrand is zero by definition
// (on the axis, in a source ring's plane, on a source ring), points where
// the rule mixes the near and the far form of the elliptic integrals, and
// the direct, mirror and cathode tables of a small ring grid at gamma 1 and
// 5, with the cubature's error memory they leave.
TEST(UbfInt, RulePointsOnLanesGiveThePlainCubatureBitForBit) {
  struct Single {
    const char* what;
    int flag;
    double r, z, r1, r2, z1, z2;  // mm
  };
  const Single singles[] = {
      {"radial on the axis", 1, 0, 0.3, 1, 2, 0, 1},
      {"longitudinal in the cell's midplane", 2, 1.5, 0.5, 1, 2, 0, 1},
      {"radial at the cell's centre", 1, 1.5, 0.5, 1, 2, 0, 1},
      {"longitudinal inside a flat cell", 2, 2.0, 0.3, 1, 3, 0, 0.5},
      {"near and far points in one rule", 1, 0.4, 2.0, 0.1, 3, 0, 2},
      {"ending at the work store", 1, 2, 0.25000001, 1, 3, 0, 0.5},
  };
  auto single = [](const Single& c, double& v) {
    ring_cubature.relerr.fill(0.0);
    ring_integral_counts = RingIntegralCounts{};
    ubf_int(c.flag, c.r * mm, c.z * mm, c.r1 * mm, c.r2 * mm, c.z1 * mm, c.z2 * mm, v);
    return ring_integral_counts.evaluations;
  };
  struct Tables {
    std::vector<double> direct, mirror, cathode;
    double relerr[5];
  };
  // Rings 0.1 mm wide, cells of dz; the image 2.3 cells behind the cathode.
  auto tables = [](double dz, LaneIsa isa) {
    reset_state();
    push_lanes.isa = isa;
    rings_with_charge(6, 10, [](int i, int c) { return (i + c) % 4 == 0 ? 0.0 : 1.0; });
    par_ring_setup(6, 10);
    par_ring_table1(dz);
    par_ring_table2(dz, 2.3 * dz, false);
    par_ring_table3(0.2 * dz, dz);
    Tables t{ring_tables.direct, ring_tables.mirror, ring_tables.cathode, {}};
    for (int k = 1; k <= 5; ++k) t.relerr[k - 1] = ring_cubature.relerr(k);
    return t;
  };
  reset_state();
  std::vector<double> plain_single;
  std::vector<long> plain_evaluations;
  push_lanes.isa = LaneIsa::none;
  for (const Single& c : singles) {
    double v = 0;
    plain_evaluations.push_back(single(c, v));
    plain_single.push_back(v);
  }
  EXPECT_EQ(plain_single[0], 0.0);
  const double lengths[] = {1e-4, 5e-4};
  std::vector<Tables> plain_tables;
  for (const double dz : lengths) plain_tables.push_back(tables(dz, LaneIsa::none));
  for (const LaneIsa isa : {LaneIsa::sse2, LaneIsa::avx2, LaneIsa::avx512}) {
    if (!lane_isa_available(isa)) continue;
    SCOPED_TRACE(static_cast<int>(isa));
    push_lanes.isa = isa;
    for (std::size_t k = 0; k < std::size(singles); ++k) {
      double v = 0;
      EXPECT_EQ(single(singles[k], v), plain_evaluations[k]) << singles[k].what;
      EXPECT_EQ(std::memcmp(&v, &plain_single[k], sizeof v), 0) << singles[k].what;
    }
    for (std::size_t k = 0; k < std::size(lengths); ++k) {
      const Tables t = tables(lengths[k], isa);
      const Tables& p = plain_tables[k];
      EXPECT_TRUE(same_bits(t.direct, p.direct)) << "cells of " << lengths[k];
      EXPECT_TRUE(same_bits(t.mirror, p.mirror)) << "cells of " << lengths[k];
      EXPECT_TRUE(same_bits(t.cathode, p.cathode)) << "cells of " << lengths[k];
      EXPECT_EQ(std::memcmp(t.relerr, p.relerr, sizeof t.relerr), 0) << "cells of " << lengths[k];
    }
  }
}

}  // namespace
}  // namespace vorix
