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

// A lattice with every kind of region (drift, bend, thin lens, quadrupole
// beside an octupole, a multipole of order 1, a region that writes a
// message) and a bunch spread over it, 37 particles (two full blocks and a
// part), pushed over 1.2 m in steps of 0.05 m with forces in all three components.
Pushed push_with(LaneIsa isa) {
  reset_state();
  int err = 0;
  drift(0.3);
  bend(2.0, 0.4);
  drift(0.2);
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
  const int n = 37;
  bunch(n, 300.0);
  for (int i = 1; i <= n; ++i) {
    const double f = (i % 11) / 11.0 - 0.5, g = (i % 7) / 7.0 - 0.5;
    ptccom.xph(1, i) = -0.1 + 0.06 * i;  // spread over the lattice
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
    for (int c = 1; c <= 3; ++c) {
      fa(c, i) = 1e-4 * std::sin(0.7 * i + c);
      fb(c, i) = 2e-4 * std::cos(1.3 * i - c);
    }
  push_lanes.isa = isa;
  for (double ct = 0; ct < 1.2; ct += 0.05)
    trkbch(n, ptccom.xph, ptccom.iph, ct, ct + 0.05, ct, ct + 0.05, fa, fb, true);
  // A step too short to change c*t.
  trkbch(n, ptccom.xph, ptccom.iph, 1.2, 1.2 + 1e-17, 1.2, 1.3, fa, fb, true);
  Pushed p{ptccom.xph, ptccom.iph, ::testing::internal::GetCapturedStdout()};
  reset_state();
  return p;
}

TEST(PushBlock, GivesThePushOfOneParticleBitForBit) {
  const Pushed one = push_with(LaneIsa::none);
  // The bunch went through the region that writes its message and ends
  // spread over the regions.
  EXPECT_NE(one.out.find("nothing implemented for this case"), std::string::npos);
  std::set<int> regions;
  for (int i = 1; i <= 37; ++i) regions.insert(one.iph(1, i));
  EXPECT_GE(regions.size(), 6u);
  for (LaneIsa isa : {LaneIsa::sse2, LaneIsa::avx2, LaneIsa::avx512}) {
    if (isa == LaneIsa::avx512 && widest_lane_isa() != LaneIsa::avx512) continue;
    if (isa == LaneIsa::avx2 && widest_lane_isa() == LaneIsa::sse2) continue;
    const Pushed lanes = push_with(isa);
    EXPECT_EQ(std::memcmp(&lanes.xph(1, 1), &one.xph(1, 1), sizeof(double) * 7 * 37), 0)
        << "lanes of instruction set " << static_cast<int>(isa);
    EXPECT_EQ(std::memcmp(&lanes.iph(1, 1), &one.iph(1, 1), sizeof(int) * 2 * 37), 0);
    EXPECT_EQ(lanes.out, one.out);
  }
}

}  // namespace
}  // namespace kalindor
