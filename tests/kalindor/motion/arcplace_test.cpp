#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "kalindor/core/constants.h"
#include "kalindor/core/latcom.h"
#include "kalindor/driver/monfmt.h"
#include "kalindor/forces/force1.h"

namespace kalindor {
namespace {

// A 1 m straight from the origin along X, then a bend of signed radius R
// (> 0 clockwise) turning the path through A; the boundary table is set by
// hand (the bend a field-free arc) and put back afterwards.
class Bend {
 public:
  Bend(double radius, double turn) : saved_(latcom.fbd), elm_(latcom.elm), nfb_(latcom.nfb), r_(radius) {
    auto& b = latcom.fbd;
    latcom.nfb = 3;
    for (int k = 1; k <= 3; ++k)
      for (int m = 1; m <= 4; ++m) latcom.elm(m, k) = 0;
    set(1, 0, 0, 0, 0);
    set(2, 1, 0, 0, 0);
    const double phi = -sense() * turn;
    const auto p = place(turn, 0);
    set(3, p[0], p[1], phi, radius);
    b(7, 3) = 1 + std::fabs(radius) * turn;
  }
  ~Bend() {
    latcom.fbd = saved_;
    latcom.elm = elm_;
    latcom.nfb = nfb_;
  }
  double sense() const { return r_ > 0 ? 1 : -1; }
  // The point offset u to the left of the arc, theta round the bend.
  std::array<double, 2> place(double theta, double u) const {
    const double phi = -sense() * theta;
    return {1 - (r_ + u) * std::sin(phi), -r_ + (r_ + u) * std::cos(phi)};
  }

 private:
  void set(int k, double x, double y, double phi, double radius) {
    auto& b = latcom.fbd;
    b(1, k) = x;
    b(2, k) = y;
    b(3, k) = b(5, k) = std::cos(phi);
    b(4, k) = b(6, k) = std::sin(phi);
    b(7, k) = k == 2 ? 1 : 0;
    b(8, k) = radius;
  }
  fortio::Array<double, 2> saved_;
  fortio::Array<int, 2> elm_;
  int nfb_;
  double r_;
};

struct Case {
  double radius, turn;
};
// Bends of 1, 2 and 3 rad, exactly half a turn, and beyond one and two turns,
// turning either way.
const Case cases[] = {{10, 1}, {-10, 2}, {2, 3}, {-2, pi}, {5, 7}, {-0.5, 13.5}};

// The design orbit and a parallel orbit dx to the left, at points all along
// each bend, with the particle's direction carried unreduced and also
// reduced by whole turns that its turn count holds: the monitor's path
// coordinate is the straight's 1 m plus R theta and its offset dx, and the
// projected force's reference position and path direction are those of the
// arc, to rounding of the bend's length (1e-12 relative).
TEST(BendPlace, ArcLengthAndOffsetAnywhereInABend) {
  for (const auto& c : cases) {
    Bend bend(c.radius, c.turn);
    const double len = std::fabs(c.radius) * c.turn;
    const double tol = 1e-12 * (1 + len);
    for (int i = 0; i <= 20; ++i) {
      const double theta = c.turn * (0.001 + 0.998 * i / 20);
      for (const double dx : {0.0, 0.01 * std::fabs(c.radius), -0.02 * std::fabs(c.radius)}) {
        for (const int turns : {0, 1, -2}) {
          SCOPED_TRACE(::testing::Message() << "R " << c.radius << " turn " << c.turn << " theta " << theta << " dx "
                                            << dx << " turns " << turns);
          const auto p = bend.place(theta, dx);
          const double dir = 2 * pi * turns - bend.sense() * theta;
          double s = 0, u = 0, phi = 0;
          path_coordinates(p[0], p[1], dir, 3, turns, s, u, phi);
          EXPECT_NEAR(s, 1 + std::fabs(c.radius) * theta, tol);
          EXPECT_NEAR(u, dx, tol);
          EXPECT_NEAR(std::remainder(phi + bend.sense() * theta, 2 * pi), 0, 1e-12 * (1 + c.turn));
          fortio::Array<double, 2> xph{{1, 7}, {1, 1}};
          fortio::Array<int, 2> iph{{1, 2}, {1, 1}};
          xph(1, 1) = p[0];
          xph(2, 1) = p[1];
          xph(5, 1) = dir;
          iph(1, 1) = 3;
          iph(2, 1) = turns;
          double sref = 0, t1 = 0, t2 = 0;
          reference_position(xph, iph, sref, t1, t2);
          EXPECT_NEAR(sref, 1 + std::fabs(c.radius) * theta, tol);
          EXPECT_NEAR(t1, std::cos(bend.sense() * theta), 1e-12 * (1 + c.turn));
          EXPECT_NEAR(t2, -std::sin(bend.sense() * theta), 1e-12 * (1 + c.turn));
        }
      }
    }
  }
}

// An off-momentum particle entering the bend on the axis runs on a circle of
// radius R p/p0 tangent to the arc at the entrance; after it has turned by
// psi its distance from the bend's centre is, by the law of cosines,
// d^2 = (R - R')^2 + R'^2 + 2 (R - R') R' cos psi, so its offset is
// d - |R| away from the centre, and its place round the centre follows from
// the same triangle: d sin(theta) = R' sin(psi).
TEST(BendPlace, OffMomentumOrbit) {
  for (const auto& c : cases) {
    Bend bend(c.radius, c.turn);
    const double ar = std::fabs(c.radius);
    for (const double delta : {0.99, 1.02}) {
      const double rp = ar * delta;
      for (int i = 0; i <= 10; ++i) {
        const double psi = c.turn * (0.001 + 0.99 * i / 10);
        // The particle's place, from the entrance point along its own circle.
        const double phi = -bend.sense() * psi;
        const double px = 1 + rp * std::sin(psi);
        const double py = bend.sense() * (-rp + rp * std::cos(psi));
        const double d = std::sqrt((ar - rp) * (ar - rp) + rp * rp + 2 * (ar - rp) * rp * std::cos(psi));
        const double theta0 = std::atan2(rp * std::sin(psi), (ar - rp) + rp * std::cos(psi));
        const double theta = theta0 + 2 * pi * std::round((psi - theta0) / (2 * pi));
        if (theta >= c.turn) continue;  // past the bend's exit line
        SCOPED_TRACE(::testing::Message() << "R " << c.radius << " psi " << psi << " p/p0 " << delta);
        double s = 0, u = 0, ph = 0;
        path_coordinates(px, py, phi, 3, 0, s, u, ph);
        const double tol = 1e-12 * (1 + ar * c.turn);
        EXPECT_NEAR(u, bend.sense() * (d - ar), tol);
        EXPECT_NEAR(s, 1 + ar * theta, tol);
      }
    }
  }
}

}  // namespace
}  // namespace kalindor
