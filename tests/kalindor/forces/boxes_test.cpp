#include "kalindor/forces/boxes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kalindor/core/ptccom.h"
#include "kalindor/forces/forces.h"

namespace kalindor::testing {
namespace {

// Cells of c by c, c = 2^-10 m, so that positions on eighths of a cell are
// exact in binary.
constexpr double c = 1.0 / 1024;

// Particles at (u, v) in cells (to the nearest eighth), all moving along x
// with p = 1e4; particle 1 first, at (0.25, -0.125) m.
void bunch_at(const std::vector<std::pair<double, double>>& uv, std::vector<int> inactive = {}) {
  reset_state();
  const int n = static_cast<int>(uv.size());
  ptcres(n);
  ptccom.npart = n;
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= 7; ++j) ptccom.xph(j, i) = 0;
    ptccom.xph(1, i) = 0.25 + c * std::round(8 * uv[i - 1].first) / 8;
    ptccom.xph(2, i) = -0.125 + c * std::round(8 * uv[i - 1].second) / 8;
    ptccom.xph(4, i) = 1e4;
    ptccom.xph(7, i) = 1e-12;
    ptccom.active(i) = 1;
    ptccom.source(i) = 1;
  }
  for (int i : inactive) ptccom.active(i) = 0;
  frccom.sbox = 1;
  frccom.rbox = 1;
}

std::string run_boxset(bool boxes) {
  ::testing::internal::CaptureStdout();
  boxset(ptccom.npart, ptccom.xph, c, c, ptccom.active, boxes);
  return ::testing::internal::GetCapturedStdout();
}

TEST(Boxset, WithoutBoxesEveryActiveParticleIsAPoint) {
  bunch_at({{0, 0}, {0.2, 0.3}, {0.4, 0.1}, {0.5, 0.5}, {0.1, 0.9}}, {3});
  const std::string out = run_boxset(false);
  EXPECT_EQ(out.find("boxes ="), std::string::npos) << out;
  EXPECT_EQ(boxcom.nobs, 4);
  const int expected_index[] = {1, 2, 0, 3, 4};
  for (int i : {1, 2, 4, 5}) {
    EXPECT_EQ(boxcom.inbox(i), 0);
    EXPECT_EQ(boxcom.index(i), expected_index[i - 1]);
    EXPECT_EQ(boxcom.obs(1, boxcom.index(i)), ptccom.xph(1, i) - 0.25);
  }
}

TEST(Boxset, FourParticlesMakeABoxThreeDoNot) {
  // Grid 3 x 2 cells.  Cell (0, 0): particle 1 and three more; cell (1, 0):
  // four; cell (2, 1): two, and the particle on the upper edges of the grid.
  bunch_at({{0, 0}, {0.2, 0.3}, {0.4, 0.1}, {0.5, 0.5},
            {1.2, 0.3}, {1.4, 0.1}, {1.5, 0.5}, {1.9, 0.9},
            {2.2, 1.3}, {2.4, 1.1}, {3.0, 2.0}});
  const std::string out = run_boxset(true);
  const auto& b = boxcom;
  EXPECT_EQ(b.nbox, 2);
  EXPECT_EQ(b.nbu, 4);
  EXPECT_EQ(b.nbv, 3);
  // Two boxes sharing an edge: 6 distinct corners.
  EXPECT_NE(out.find(" boxes =           2  e_points=           6  p_points=           3"), std::string::npos)
      << out;
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(b.inbox(i), 1) << i;
  for (int i = 9; i <= 11; ++i) EXPECT_EQ(b.inbox(i), 0) << i;
  EXPECT_EQ(b.box(3, 1), b.box(2, 2));  // LR of the first is LL of the second
  EXPECT_EQ(b.box(5, 1), b.box(4, 2));  // UR of the first is UL of the second
  // The particle on the upper edges lies in the last cell, (2, 1): with three
  // more there the cell is a box.
  EXPECT_EQ(b.umax, 3 * c);
  bunch_at({{0, 0}, {2.2, 1.3}, {2.4, 1.1}, {2.5, 1.5}, {3.0, 2.0}});
  run_boxset(true);
  EXPECT_EQ(boxcom.nbox, 1);
  EXPECT_EQ(boxcom.inbox(5), 1);
}

TEST(Boxset, RangesContainParticleOne) {
  // Particle 1 inactive, every other particle ahead and above it.
  bunch_at({{0, 0}, {1.5, 1.2}, {2.5, 1.7}, {1.7, 1.9}, {2.9, 1.1}}, {1});
  run_boxset(true);
  EXPECT_EQ(boxcom.umin, 0);
  EXPECT_EQ(boxcom.vmin, 0);
  // A bunch with no vertical spread gets one row of cells of the nominal size.
  bunch_at({{0, 0}, {1.5, 0}, {2.5, 0}, {1.7, 0}, {2.9, 0}});
  run_boxset(true);
  EXPECT_EQ(boxcom.nbv, 2);
  EXPECT_EQ(boxcom.dv, c);
}

TEST(Mshfrc, BilinearInBoxesOwnPointOutside) {
  bunch_at({{0, 0}, {0.2, 0.3}, {0.4, 0.1}, {0.5, 0.5}, {2.7, 1.5}, {1.1, 1.6}}, {6});
  run_boxset(true);
  auto& b = boxcom;
  ASSERT_EQ(b.nbox, 1);
  b.beta = 1e4 / std::sqrt(1e8 + 1);
  b.phi1 = 0;
  // Accumulators: a linear function of each point's position.
  auto field = [](double x, double y) { return 3 + 2e3 * x - 5e3 * y; };  // x, y relative to particle 1
  for (int j = 1; j <= b.nobs; ++j) {
    b.obs(1, j) = field(b.obs(1, j), b.obs(2, j));
    b.obs(2, j) = 2 * b.obs(1, j);
    b.obs(3, j) = 0;
  }
  fortio::Array<double, 2> forces({1, 3}, {1, 6});
  mshfrc(6, ptccom.xph, ptccom.active, forces);
  for (int i = 1; i <= 5; ++i) {
    const double f = field(ptccom.xph(1, i) - 0.25, ptccom.xph(2, i) + 0.125);
    EXPECT_NEAR(forces(1, i), f, 1e-12 * std::fabs(f)) << i;
    EXPECT_NEAR(forces(2, i), 2 * f, 2e-12 * std::fabs(f)) << i;
    EXPECT_EQ(forces(3, i), 0);
  }
  EXPECT_EQ(forces(1, 6), 0);
  EXPECT_EQ(forces(2, 6), 0);
  // A particle turned by d from particle 1 sees the accumulators turned by d.
  const double d = 0.01;
  ptccom.xph(5, 5) = -d;
  mshfrc(6, ptccom.xph, ptccom.active, forces);
  const int j = b.index(5);
  EXPECT_NEAR(forces(1, 5), b.obs(1, j) * std::cos(d) - b.obs(2, j) * std::sin(d), 1e-12 * std::fabs(b.obs(1, j)));
}

// ------------------------------------------------------------------ bounda
std::vector<std::pair<double, double>> cloud;
double cloud_support(const void*, double a) {
  double best = -1e300;
  for (auto [x, y] : cloud) best = std::max(best, x * std::cos(a) + y * std::sin(a));
  return best;
}

TEST(Bounda, ConvexCounterClockwiseAroundEveryPointAndItsMargin) {
  cloud.clear();
  for (int i = 0; i < 200; ++i) {
    const double t = 0.37 * i, r = 1 + 0.5 * std::sin(3.1 * i);
    cloud.push_back({3 * r * std::cos(t) + 0.5, r * std::sin(t) - 0.2});
  }
  const double margin = 0.05;
  double angles[20], heights[20];
  GreenPolygon poly;
  bounda(cloud_support, nullptr, margin, angles, heights, poly, 20);
  for (int k = 1; k <= 20; ++k) {
    const int k1 = k % 20 + 1, k2 = k1 % 20 + 1;
    const double ex = poly(1, k1) - poly(1, k), ey = poly(2, k1) - poly(2, k);
    const double fx = poly(1, k2) - poly(1, k1), fy = poly(2, k2) - poly(2, k1);
    EXPECT_GE(ex * fy - ey * fx, 0) << k;  // left turns only
    const double len = std::hypot(ex, ey);
    for (auto [x, y] : cloud) {
      // Every point lies at least the margin inside every edge.
      const double inside = (ex * (y - poly(2, k)) - ey * (x - poly(1, k))) / len;
      EXPECT_GE(inside, margin * (1 - 1e-9)) << k;
    }
  }
}

// A point set symmetric about both axes makes turns that are equal but for
// rounding (the corners of the start rectangle, then their mirror images).
// Moving every point by a few parts in 1e15 must give the same polygon to
// that order: were the next vertex to cut chosen by the last bit of a turn,
// the polygon would change its shape, and with it the Green's-function mesh
// laid on it.
TEST(Bounda, TurnsEqualButForRoundingAreCutInOneOrder) {
  auto polygon_of = [](double scale_x, double scale_y) {
    cloud.clear();
    for (int i = 0; i < 16; ++i) {
      const double t = 2 * 3.14159265358979323846 * i / 16;
      cloud.push_back({scale_x * 3e-4 * std::cos(t), scale_y * 1e-5 * std::sin(t)});
    }
    double angles[20], heights[20];
    GreenPolygon poly;
    bounda(cloud_support, nullptr, 1e-7, angles, heights, poly, 20);
    std::vector<double> v;
    for (int k = 1; k <= 20; ++k) v.push_back(poly(1, k)), v.push_back(poly(2, k));
    return v;
  };
  const std::vector<double> ref = polygon_of(1, 1);
  for (auto [sx, sy] : {std::pair{1 + 3e-15, 1.0}, std::pair{1.0, 1 - 5e-15}, std::pair{1 - 2e-15, 1 + 4e-15}}) {
    const std::vector<double> got = polygon_of(sx, sy);
    for (std::size_t i = 0; i < ref.size(); ++i)
      EXPECT_NEAR(got[i], ref[i], 1e-12 * (i % 2 ? 1e-5 : 3e-4)) << "scales " << sx << " " << sy << ", value " << i;
  }
}

}  // namespace
}  // namespace kalindor::testing
