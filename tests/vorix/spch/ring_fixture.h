// A ring grid and a bunch in the store for the cylindrical space-charge
// tests.
#pragma once

#include <vector>

#include "../diag/store_fixture.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/grid.h"
#include "vorix/core/store.h"
#include "vorix/deck/alloc.h"

namespace vorix {

inline void make_grid(int nrad, int nlong_in, bool linert = false) {
  grid.nrad = nrad;
  grid.nlong_in = nlong_in;
  grid.cell_var = 2;
  contrl.linert = linert;
  alloc(9);
  if (linert) alloc(10);
}

// The bunch in the store with its centre as the beam moments give it, and
// the attributes of the particle being pushed.
inline void put_bunch(const std::vector<test::StoreParticle>& ps) {
  test::fill_store(ps);
  double sx = 0, sy = 0, sz = 0;
  for (const test::StoreParticle& p : ps) sx += p.x, sy += p.y, sz += p.z;
  const double n = static_cast<double>(ps.size());
  emitt.xmean(0) = sx / n;
  emitt.ymean(0) = sy / n;
  emitt.zmean(0) = sz / n;
  vector.iyvec.allocate(fortio::Bounds{1, 5});
  vector.iyvec(3) = 5;
}

}  // namespace vorix
