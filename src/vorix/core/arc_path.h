// Block `arc_path`: the segments of a reference path in the horizontal
// (z, x) plane that the arc routine `trajectory` walks: straight segments
// and circular arcs, each given by its start point, the direction at its
// start and its bending radius; a segment ends where the next one starts.
#pragma once

#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

struct ArcPath {
  fortio::FixedArray<double, 1, 500> seg_z0;      // start z of each segment [m]
  fortio::FixedArray<double, 1, 500> seg_x0;      // start x [m]
  fortio::FixedArray<double, 1, 500> seg_cos;     // cosine of the direction angle at the start
  fortio::FixedArray<double, 1, 500> seg_sin;     // sine of the direction angle at the start
  fortio::FixedArray<double, 1, 500> seg_radius;  // bending radius [m], 0 for a straight segment
  int n_seg = 0;                                  // segments in the table
  int i_seg = 1;                                  // the segment trajectory works on
};
VORIX_BLOCK(ArcPath, arc_path)

}  // namespace vorix
