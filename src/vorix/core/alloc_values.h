// Sizes and existence flags of the allocation groups of `alloc`.
//
// A caller writes the sizes a group needs into this block (and, for some
// groups, a count or a switch into the owning block), then calls alloc(code).
// The size words are shared between groups and keep their values after a
// call, so a caller sets every word a group reads right before calling it.
#pragma once

#include <array>

#include "vorix/core/state.h"

namespace vorix {

struct AllocValues {
  int n_alloc = 0;   // principal size: table rows (codes 2, 3, 6, 7) or store columns (19-24)
  int n_mafx = 0;    // largest first grid size of the field maps (codes 1 and 4)
  int n_mafy = 0;    // largest second grid size
  int n_mafz = 0;    // largest third grid size
  int n_mafl = 0;    // largest fourth size of the laser field maps (code 1)
  int n_mafxyz = 0;  // n_mafx + n_mafy + n_mafz, set by alloc for code 4
  int n_tri = 0;     // largest triangle count of the finite-element cavities (code 5)
  int n_cur = 0;     // largest curved-boundary line count (code 5)
  int n_met = 0;     // largest metal-boundary count (code 5)
  // l_alloc[k]: the arrays of allocation code k exist (k = 1..25; element 0
  // is unused).  Code 15 shares the flag of code 12; 15 to 18 are never set.
  std::array<bool, 26> l_alloc{};
  int n_plasx = 0;  // largest first grid index of the plasma a0 maps (code 25)
  int n_plasy = 0;  // largest second grid index
  int n_plasz = 0;  // largest third grid index
};
VORIX_BLOCK(AllocValues, alloc_values)

}  // namespace vorix
