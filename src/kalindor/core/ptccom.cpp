#include "kalindor/core/ptccom.h"

#include <algorithm>

namespace kalindor {

void ptcres(int n) {
  auto& p = ptccom;
  const long have = p.xph.allocated() ? p.xph.extent(2) : 0;
  if (n <= have) return;
  // Grow geometrically so that reading row by row copies each record a few times only.
  const long want = std::min<long>(std::max<long>({static_cast<long>(n), 2 * have, 64}), maxprt());
  fortio::Array<double, 2> xph({1, 7}, {1, want});
  fortio::Array<int, 2> iph({1, 2}, {1, want});
  fortio::Array<int, 1> active({1, want});
  fortio::Array<int, 1> source({1, want});
  for (long i = 1; i <= have; ++i) {
    for (int j = 1; j <= 7; ++j) xph(j, i) = p.xph(j, i);
    for (int j = 1; j <= 2; ++j) iph(j, i) = p.iph(j, i);
    active(i) = p.active(i);
    source(i) = p.source(i);
  }
  p.xph = std::move(xph);
  p.iph = std::move(iph);
  p.active = std::move(active);
  p.source = std::move(source);
}

}  // namespace kalindor
