/*
 * Sorts elements into equal z bins, so that a field lookup tests only those listed for its bin.
 * The lists lie end to end in `elements`, bin b running from first[b] to first[b + 1].
 */
#include "vorix/fields/element_index.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vorix {

void build_z_index(ZIndex& ix, int n, const std::function<bool(int, double&, double&)>& range) {
  std::vector<double> lo(n + 1), hi(n + 1);
  std::vector<char> tilted(n + 1);
  int straight = 0;
  // This empty span stays when no element is straight, so every z then falls to list nb.
  ix.z_lo = 0;
  ix.z_hi = -1;
  for (int k = 1; k <= n; ++k) {
    tilted[k] = range(k, lo[k], hi[k]);
    if (tilted[k]) continue;
    if (straight == 0 || lo[k] < ix.z_lo) ix.z_lo = lo[k];
    if (straight == 0 || hi[k] > ix.z_hi) ix.z_hi = hi[k];
    ++straight;
  }
  // About sixteen bins per element: an element a few bins long, a bin
  // shared by few elements.
  ix.nb = straight == 0 ? 0 : std::min(8192, 16 * straight);
  const double width = straight == 0 ? 0 : (ix.z_hi - ix.z_lo) / ix.nb;
  if (straight > 0 && !(width > 0)) ix.nb = 1;
  ix.inv_w = width > 0 ? 1 / width : 0;
  auto bin = [&](double z) {
    const int b = static_cast<int>((z - ix.z_lo) * ix.inv_w);
    // z = z_hi can give nb itself; with 32 bins, 32 becomes 31.
    return std::min(b, ix.nb - 1);
  };
  ix.first.assign(ix.nb + 2, 0);
  ix.elements.clear();
  // The extra pass b = nb lists only the tilted elements, the candidates outside the span.
  for (int b = 0; b <= ix.nb; ++b) {
    ix.first[b] = static_cast<int>(ix.elements.size());
    for (int k = 1; k <= n; ++k)
      if (tilted[k] || (b < ix.nb && bin(lo[k]) <= b && b <= bin(hi[k]))) ix.elements.push_back(k);
  }
  ix.first[ix.nb + 1] = static_cast<int>(ix.elements.size());
  ix.stale = false;
}

void plain_z_index(ZIndex& ix, int n) {
  ix.nb = 1;
  ix.z_lo = -1e300;  // finite, so that (z - z_lo) * 0 is 0
  ix.z_hi = 1e300;
  ix.inv_w = 0;
  // Bin 0 holds all n elements; the list for z outside the span is empty.
  ix.first = {0, n, n};
  ix.elements.clear();
  for (int k = 1; k <= n; ++k) ix.elements.push_back(k);
  ix.stale = false;
}

}  // namespace vorix
