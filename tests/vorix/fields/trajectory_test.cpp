// The arc routine: a straight segment and arcs of both signs against the
// circle, the start point, and the cases that write nothing.
#include "vorix/fields/trajectory.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vorix/core/arc_path.h"

namespace vorix {
namespace {

// Segment 1 from (z0, x0) in direction theta with radius R, ending at z_end.
void segment(double z0, double x0, double theta, double R, double z_end) {
  reset_state();
  ArcPath& p = arc_path;
  p.n_seg = 2;
  p.seg_z0(1) = z0, p.seg_x0(1) = x0, p.seg_cos(1) = std::cos(theta), p.seg_sin(1) = std::sin(theta);
  p.seg_radius(1) = R;
  p.seg_z0(2) = z_end;
}

TEST(Trajectory, StraightSegment) {
  segment(1.0, 0.2, 0.1, 0, 3.0);
  double x = 9, angle = 9;
  trajectory(1.0, x, angle, true);
  EXPECT_EQ(x, 0.2);
  EXPECT_NEAR(angle, 0.1, 1e-15);
  trajectory(2.5, x, angle, false);
  EXPECT_NEAR(x, 0.2 + std::tan(0.1) * 1.5, 1e-14);
  EXPECT_NEAR(angle, 0.1, 1e-15);
  // The end belongs to the next segment; before the start nothing either.
  for (double z : {3.0, 0.5}) {
    x = angle = 9;
    trajectory(z, x, angle, true);
    EXPECT_EQ(x, 9);
    EXPECT_EQ(angle, 9);
  }
}

// On an arc of radius R bending clockwise (R > 0) or anticlockwise, after
// an arc length s: direction theta - s/R, position on the circle.
TEST(Trajectory, ArcFollowsTheCircle) {
  for (double R : {2.0, -1.5}) {
    const double z0 = 1, x0 = 0.5, theta = 0.3;
    segment(z0, x0, theta, R, 10);
    for (double s : {0.05, 0.4, 0.9}) {
      const double zs = z0 + R * (std::sin(theta) - std::sin(theta - s / R));
      const double xs = x0 - R * (std::cos(theta) - std::cos(theta - s / R));
      double x = 0, angle = 0;
      ::testing::internal::CaptureStdout();
      trajectory(zs, x, angle, true);
      EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << R << " " << s;
      EXPECT_NEAR(x, xs, 1e-12) << R << " " << s;
      EXPECT_NEAR(angle, theta - s / R, 1e-12) << R << " " << s;
      // Without the position only the angle is a path coordinate; x gets
      // the start's offset from the centre.
      trajectory(zs, x, angle, false);
      EXPECT_NEAR(x, R * std::cos(theta), 1e-12);
      EXPECT_NEAR(angle, theta - s / R, 1e-12);
    }
  }
}

TEST(Trajectory, SegmentWithoutSuccessorWritesNothing) {
  segment(0, 0, 0, 0, 1);
  arc_path.i_seg = 2;
  double x = 9, angle = 9;
  trajectory(0.5, x, angle, true);
  EXPECT_EQ(x, 9);
  EXPECT_EQ(angle, 9);
}

}  // namespace
}  // namespace vorix
