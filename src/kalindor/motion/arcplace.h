#pragma once

// A point's place in a bend, measured from one of the bend's boundary lines.

#include <cmath>

#include "kalindor/core/constants.h"
#include "kalindor/core/explog.h"
#include "kalindor/core/invtrig.h"
#include "kalindor/core/latcom.h"
#include "kalindor/core/trig.h"
#include "kalindor/motion/push_detail.h"

namespace kalindor {

// The turn alpha of the path tangent from boundary line k of a bend to the
// point, and the point's offset u to the left of the bend's arc.  bk: the
// distance of the point before line k along the path tangent there (> 0
// before the line); w: its offset to the left of that tangent plus the
// bend's signed radius (> 0: the bend turns clockwise, its centre lies
// radius to the right of the path), so that the point lies -bk along the
// tangent and w along the left normal of line k from the bend's centre.
// The angle round the centre is known only up to whole turns; expected is
// the angle round the centre since line k, in the sense of the bend, that
// the point is near (from its direction, or the middle of a bend of at most
// half a turn), and the angle nearest it is taken.  Within a quarter turn of
// the line the plain arctangent gives alpha, except in its last
// milliradian, where the offset w / cos(alpha) would be the ratio of two
// vanishing numbers.
inline void arc_place(double bk, double w, double radius, double expected, double& alpha, double& u) {
  const double sense = radius > 0 ? 1 : -1;
  const double theta = trig::atan2(-bk, sense * w);  // angle round the centre, (-pi, pi]
  const double turns = std::round((expected - theta) / (2 * pi));
  if (turns == 0 && sense * w > 1e-3 * std::fabs(bk)) {
    alpha = trig::atan(bk / w);
    u = w / trig::cos(alpha) - radius;
  } else {
    alpha = -sense * (theta + 2 * pi * turns);
    u = sense * explog::hypot(bk, w) - radius;
  }
}

// The angle (rad) region r turns the path through when it is a bend (the
// region between boundaries r - 1 and r), else 0.
inline double bend_turn(int r) {
  if (r < 2 || r > latcom.nfb || latcom.fbd(8, r) == 0) return 0;
  return (latcom.fbd(7, r) - latcom.fbd(7, r - 1)) / std::fabs(latcom.fbd(8, r));
}

// The angle round the centre of bend r since its entrance line that a
// particle in it is near: in a bend of more than half a turn, the progress
// of its direction dir (carried unreduced through the bend) with its whole
// turns in the bend; in a shorter bend the middle of the bend.
inline double arc_expected(int r, int turns, double dir) {
  if (push_detail::long_arc(r) > 0) return push_detail::arc_progress(r, turns, dir);
  return bend_turn(r) / 2;
}

}  // namespace kalindor
