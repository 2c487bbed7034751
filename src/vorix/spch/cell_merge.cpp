// Merging of longitudinal cells of the ring grid.
#include "vorix/spch/cell_merge.h"

#include <algorithm>

#include "vorix/core/contrl.h"
#include "vorix/core/grid.h"
#include "vorix/core/spch.h"

namespace vorix {

void merge_charge() {
  const Grid& g = grid;
  Spch& s = spch;
  s.msk.fill(true);
  for (int e = 1; e <= g.n_merge; ++e) {
    const int f = g.merge_tab(1, e), m = g.merge_tab(2, e), groups = g.merge_tab(3, e) + 1;
    for (int gr = 0; gr < groups; ++gr) {
      // Groups are anchored at the front cell: with nlong_in 20, nlong 18, f 1 and m 3, the first
      // group starts at p = -1, ends at 1 and is cut to cell 1 alone.
      const int p = f - g.nlong_in + g.nlong + gr * m;  // first cell of the group
      const int first = std::max(p, 1), last = p + m - 1;
      if (last < first) continue;  // wholly below cell 1
      for (int x = first + 1; x <= last; ++x) s.msk(x) = false;
      const int count = last - first + 1;
      for (int i = 1; i <= g.nrad; ++i) {
        double sum = 0;
        for (int x = first; x <= last; ++x) sum += s.s_charge(i, x);
        if (count > 1) sum /= count;
        for (int x = first; x <= last; ++x) s.s_charge(i, x) = sum;
      }
    }
  }
}

// Compacts the columns in place: the write index o never passes the read index j, so no column is
// overwritten before it is read.
void merge_nodes() {
  Grid& g = grid;
  Spch& s = spch;
  const bool inert = contrl.linert;
  const int rows = g.nrad + 2, n = g.nlong;
  auto copy = [&](fortio::Array<double, 2>& a, int to, int from) {
    for (int k = 1; k <= rows; ++k) a(k, to) = a(k, from);
  };
  auto mean = [&](fortio::Array<double, 2>& a, int to, int from) {
    for (int k = 1; k <= rows; ++k) a(k, to) = (a(k, from) + a(k, from + 1)) / 2;
  };
  auto each_field = [&](auto&& op) {
    op(s.er);
    op(s.ez);
    if (inert) {
      op(s.br);
      op(s.bfi);
      op(s.bz);
    }
  };
  int o = 1, removed = 0, j = 1;
  while (j <= n + 3) {
    if (s.msk(j)) {
      each_field([&](auto& a) { copy(a, o, j); });
      if (j <= n)
        for (int i = 1; i <= g.nrad; ++i) s.s_charge(i, o) = s.s_charge(i, j);
      // Only kept cells pass on their lower boundary, so a merged cell reaches from its group's
      // first boundary to that of the next kept cell.
      s.z_bin(o) = s.z_bin(j);
      ++o;
      ++j;
      continue;
    }
    // Cells j .. j + r - 1 were merged into the kept cell j - 1, whose copy
    // is column o - 1.
    int r = 0;
    while (j + r <= n + 3 && !s.msk(j + r)) ++r;
    // With kept cell 4, size 3 gives jm = 5, the middle column; size 4 also gives 5, and columns 5
    // and 6 are averaged.
    const int size = r + 1, jm = j - 1 + (size - 1) / 2;
    if (size % 2 == 1)
      each_field([&](auto& a) { copy(a, o - 1, jm); });
    else
      each_field([&](auto& a) { mean(a, o - 1, jm); });
    // merge_charge left the mean in each cell, so charges 1, 2, 3 became 2 each and 3 * 2 restores
    // the total of 6.
    for (int i = 1; i <= g.nrad; ++i) s.s_charge(i, o - 1) = size * s.s_charge(i, jm);
    j += r;
    removed += r;
  }
  g.nlong = n - removed;
}

}  // namespace vorix
