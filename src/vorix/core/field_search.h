// Block `field_search`: what the solenoid and quadrupole field routines
// remember from call to call: the profile interval found last for each
// element, and for each table an index of its elements by z, so that the
// search for the covering elements looks at the few elements near the point
// instead of the whole table.
#pragma once

#include <vector>

#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

// Elements of one table by z.  The span [z_lo, z_hi] of the untilted
// elements is cut into nb bins of equal width; bin b lists, in table order,
// every element whose z range meets the bin, and every tilted element (whose
// covered z depends on x and y).  List nb holds the tilted elements alone, for
// points outside the span.  Rebuilt at the first field call after a set-up.
struct ZIndex {
  bool stale = true;
  int nb = 0;
  double z_lo = 0, z_hi = -1, inv_w = 0;
  std::vector<int> first;     // bin b lists elements[first[b] .. first[b + 1] - 1]
  std::vector<int> elements;  // element numbers
};

struct FieldSearch {
  fortio::FixedArray<int, 1, 70> s_i_old{1};   // profile interval of each solenoid
  fortio::FixedArray<int, 1, 500> q_i_old{1};  // profile interval of each quadrupole
  ZIndex sol_index;
  ZIndex quad_index;
};
VORIX_BLOCK(FieldSearch, field_search)

}  // namespace vorix
