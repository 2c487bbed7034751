// The bunch push with self-forces in blocks on lanes against the push of one
// particle at a time: the same bits on every instruction set.
#include "kalindor/motion/push_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "kalindor/driver/elements.h"
#include "kalindor/motion/push.h"
#include "../driver/lattice_fixture.h"

namespace kalindor {
namespace {

using namespace kalindor::testing;

struct Pushed {
  fortio::Array<double, 2> xph;
  fortio::Array<int, 2> iph;
  std::string out;
};

// How the bunch is pushed: spread over the lattice with forces in all three
// components, or short (blocks in one region at a time) with a longitudinal
// force alone, the projected CSR force, under which the direction angles
// stay as they were in drifts and the elevation everywhere but in multipoles.
struct PushCase {
  const char* name;
  double spacing;     // m between neighbouring particles along the path
  bool longitudinal;  // force along the motion only
  double length;      // m of c*t pushed
  bool copy = false;  // each step pushes a copy of the bunch (trkbch_copy) into a cleared store
};

// A lattice with every kind of region (drift, bend, thin lens, quadrupole
// beside an octupole, a multipole of order 1, a region that writes a
// message), and a bend shorter than a step, which a particle enters and
// leaves within one.
void every_region() {
  int err = 0;
  drift(0.3);
  bend(2.0, 0.4);
  drift(0.2);
  bend(-3.0, 0.03);
  drift(0.1);
  position(0, rel(0.2), "lens", false, err);
  thnset(0.1, 2.0, err);
  drift(0.15);
  quad_exit(0.3, 3.0, 1e-3, -2e-3);
  position(0, rel(0.25), "undefined", true, err);
  elmend(4, 0, 0, 40.0, 0.1, err);  // an octupole right after the quadrupole
  position(0, rel(0.2), "undefined", true, err);
  elmend(1, 0, 0, -0.4, 0, err);  // order 1: a uniform field
  drift(0.2);
  position(0, rel(0.2), "free", false, err);
  dfrset(7, 0, 0, err);
  drift(1.0);
  EXPECT_EQ(err, 0);
}

// A bend of 5 rad (its exit line crosses its first part) between drifts.
void long_bend() {
  drift(0.3);
  bend(0.2, 1.0);
  drift(1.0);
}

// The lattice and a bunch of 37 particles (two full blocks and a part),
// pushed in steps of 0.05 m.
Pushed push_with(LaneIsa isa, const PushCase& c, void (*lattice)() = every_region) {
  reset_state();
  lattice();
  const int n = 37;
  bunch(n, 300.0);
  for (int i = 1; i <= n; ++i) {
    const double f = (i % 11) / 11.0 - 0.5, g = (i % 7) / 7.0 - 0.5;
    ptccom.xph(1, i) = -0.1 + c.spacing * i;
    ptccom.xph(2, i) = 2e-3 * f;
    ptccom.xph(3, i) = i % 3 == 0 ? 0.0 : 1e-3 * g;
    ptccom.xph(4, i) = 300.0 * (1 + 1e-2 * g);
    ptccom.xph(5, i) = i % 5 == 0 ? 0.0 : 3e-3 * g;
    ptccom.xph(6, i) = i % 4 == 0 ? 0.0 : 2e-3 * f;
  }
  // One heading beyond the reach of the sine kernel, against the path.
  ptccom.xph(5, 20) = 3e6;
  ::testing::internal::CaptureStdout();
  int perr = 0;
  inila2(perr);
  EXPECT_EQ(perr, 0);
  fortio::Array<double, 2> fa({1, 3}, {1, n}), fb({1, 3}, {1, n});
  for (int i = 1; i <= n; ++i)
    for (int k = 1; k <= 3; ++k) {
      fa(k, i) = k > 1 && c.longitudinal ? 0.0 : 1e-4 * std::sin(0.7 * i + k);
      fb(k, i) = k > 1 && c.longitudinal ? 0.0 : 2e-4 * std::cos(1.3 * i - k);
    }
  push_lanes.isa = isa;
  if (lattice != every_region) ptccom.xph(5, 20) = 3e-3;
  double ct = 0;
  for (; ct < c.length; ct += 0.05) {
    if (!c.copy) {
      trkbch(n, ptccom.xph, ptccom.iph, ct, ct + 0.05, ct, ct + 0.05, fa, fb, true);
      continue;
    }
    const fortio::Array<double, 2> x0 = ptccom.xph;
    const fortio::Array<int, 2> i0 = ptccom.iph;
    ptccom.xph.fill(std::nan(""));
    ptccom.iph.fill(0);
    trkbch_copy(n, x0, i0, ptccom.xph, ptccom.iph, ct, ct + 0.05, ct, ct + 0.05, fa, fb, true);
  }
  // A step too short to change c*t.
  trkbch(n, ptccom.xph, ptccom.iph, ct, ct + 1e-17, ct, ct + 0.1, fa, fb, true);
  Pushed p{ptccom.xph, ptccom.iph, ::testing::internal::GetCapturedStdout()};
  reset_state();
  return p;
}

TEST(PushBlock, GivesThePushOfOneParticleBitForBit) {
  const PushCase cases[] = {
      {"spread, forces in 3 components", 0.06, false, 1.2},
      {"short, longitudinal force", 1e-4, true, 3.0},
      {"short, longitudinal force, pushed as copies", 1e-4, true, 3.0, true},
  };
  for (const PushCase& c : cases) {
    const Pushed one = push_with(LaneIsa::none, c);
    if (c.spacing > 0.05) {
      // The bunch went through the region that writes its message and ends
      // spread over the regions.
      EXPECT_NE(one.out.find("nothing implemented for this case"), std::string::npos);
      std::set<int> regions;
      for (int i = 1; i <= 37; ++i) regions.insert(one.iph(1, i));
      EXPECT_GE(regions.size(), 6u);
    } else {
      // The short bunch has gone through the multipoles into the last drift.
      EXPECT_EQ(one.iph(1, 1), one.iph(1, 37)) << c.name;
      EXPECT_GT(one.iph(1, 1), 8) << c.name;
    }
    for (LaneIsa isa : {LaneIsa::sse2, LaneIsa::avx2, LaneIsa::avx512}) {
      if (isa == LaneIsa::avx512 && widest_lane_isa() != LaneIsa::avx512) continue;
      if (isa == LaneIsa::avx2 && widest_lane_isa() == LaneIsa::sse2) continue;
      const Pushed lanes = push_with(isa, c);
      EXPECT_EQ(std::memcmp(&lanes.xph(1, 1), &one.xph(1, 1), sizeof(double) * 7 * 37), 0)
          << c.name << ", lanes of instruction set " << static_cast<int>(isa);
      EXPECT_EQ(std::memcmp(&lanes.iph(1, 1), &one.iph(1, 1), sizeof(int) * 2 * 37), 0) << c.name;
      EXPECT_EQ(lanes.out, one.out) << c.name;
    }
  }
}

// In a bend of more than three quarters of a turn the lanes start every
// advance particle by particle, with the particle's progress round the bend:
// the bunch goes round it whole, under forces in all three components, and
// the lanes give the push of one particle bit for bit.
TEST(PushBlock, CarriesTheProgressRoundALongBend) {
  const PushCase c{"long bend", 0.005, false, 2.0};
  const Pushed one = push_with(LaneIsa::none, c, long_bend);
  for (int i = 1; i <= 37; ++i) {
    EXPECT_EQ(one.iph(1, i), 3) << i;  // in the drift behind the bend
    EXPECT_NEAR(one.xph(5, i), -5.0, 0.05) << i;  // having turned with it
  }
  for (LaneIsa isa : {LaneIsa::sse2, LaneIsa::avx2, LaneIsa::avx512}) {
    if (isa == LaneIsa::avx512 && widest_lane_isa() != LaneIsa::avx512) continue;
    if (isa == LaneIsa::avx2 && widest_lane_isa() == LaneIsa::sse2) continue;
    const Pushed lanes = push_with(isa, c, long_bend);
    EXPECT_EQ(std::memcmp(&lanes.xph(1, 1), &one.xph(1, 1), sizeof(double) * 7 * 37), 0)
        << "lanes of instruction set " << static_cast<int>(isa);
    EXPECT_EQ(std::memcmp(&lanes.iph(1, 1), &one.iph(1, 1), sizeof(int) * 2 * 37), 0);
  }
}

// Particles in a drift heading 1 mrad off the path and turned towards it at
// 1e-4 rad/m by a transverse self-force, so that along the path they gain
// 1e-3 1e-4 s^2 / 2 on the straight line of their start direction after a
// path length s: 5e-10 m in two steps of 0.05 m.  Placed 4.4e-10 m farther
// from the drift's exit line than that straight line would reach in the two
// steps, they meet the line within the second step, while the straight line
// of their direction at its start (which has gained 1.25e-10 m, and gains
// 2.5e-10 m on the first line in that step) is still short of it at the
// step's end: the end of their advance at the step's end takes them back
// onto the line along their rates there.
// The lanes give the push of one particle bit for bit.
TEST(PushBlock, CrossesALineMetBeforeTheEstimate) {
  constexpr int n = 40;
  constexpr double step = 0.05;
  const auto pushed = [](LaneIsa isa) {
    reset_state();
    drift(0.3);
    drift(1.0);
    bunch(n, 300.0);
    fortio::Array<double, 2> fa({1, 3}, {1, n}), fb({1, 3}, {1, n});
    fa.fill(0.0);
    fb.fill(0.0);
    for (int i = 1; i <= n; ++i) {
      const double p = 300.0 * (1 + 1e-3 * (i % 9)), side = i % 2 == 0 ? 1 : -1;
      const double theta = side * 1e-3;
      ptccom.xph(4, i) = p;
      ptccom.xph(5, i) = theta;
      ptccom.xph(1, i) = 0.3 - beta_of(p) * std::cos(theta) * 2 * step - 4.4e-10;
      fa(2, i) = fb(2, i) = -side * 1e-4 * p;
    }
    int err = 0;
    inila2(err);
    EXPECT_EQ(err, 0);
    push_lanes.isa = isa;
    for (int k = 0; k < 2; ++k)
      trkbch(n, ptccom.xph, ptccom.iph, k * step, (k + 1) * step, k * step, (k + 1) * step, fa, fb, true);
    Pushed out{ptccom.xph, ptccom.iph, ""};
    reset_state();
    return out;
  };
  const Pushed one = pushed(LaneIsa::none);
  for (int i = 1; i <= n; ++i) EXPECT_EQ(one.iph(1, i), 2) << i;  // all past the line in the second step
  for (LaneIsa isa : {LaneIsa::sse2, LaneIsa::avx2, LaneIsa::avx512}) {
    if (isa == LaneIsa::avx512 && widest_lane_isa() != LaneIsa::avx512) continue;
    if (isa == LaneIsa::avx2 && widest_lane_isa() == LaneIsa::sse2) continue;
    const Pushed lanes = pushed(isa);
    EXPECT_EQ(std::memcmp(&lanes.xph(1, 1), &one.xph(1, 1), sizeof(double) * 7 * n), 0)
        << "lanes of instruction set " << static_cast<int>(isa);
    EXPECT_EQ(std::memcmp(&lanes.iph(1, 1), &one.iph(1, 1), sizeof(int) * 2 * n), 0);
  }
}

}  // namespace
}  // namespace kalindor
