// The arc routine of the dipole code: position and direction on one
// segment of a reference path in the (z, x) plane (block `arc_path`).
#pragma once

namespace vorix {

// On segment i = arc_path.i_seg, which needs an entry and a successor: at
// the segment's start z0, x and angle of the start; for z0 < z < z_end (the
// next segment's start) the direction angle and x on the straight line or,
// on an arc, with l the point on the circle (l false: x gets the offset of
// the start from the arc's centre).  Anywhere else, and for a segment
// without both entries, x and angle keep their values.
void trajectory(double z, double& x, double& angle, bool l);

}  // namespace vorix
