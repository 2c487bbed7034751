// A ring grid and a bunch in the store for the cylindrical space-charge
// tests.
#pragma once

#include <vector>

#include "../diag/store_fixture.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/grid.h"
#include "vorix/core/spch.h"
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

// A ring grid of nrad x nlong cells with rings 0.1 mm wide (the bin edges
// and the first row of ring centres) and the cell charges charge(i, c).
template <class Charge>
inline void rings_with_charge(int nrad, int nlong, Charge charge) {
  grid.nrad = nrad;
  grid.nlong_in = grid.nlong = nlong;
  grid.cell_var = 2;
  alloc(9);
  Spch& s = spch;
  for (int j = 1; j <= nrad + 2; ++j) s.r_bin(j) = (j - 1) * 1e-4;
  for (int k = 1; k <= nrad + 2; ++k) s.r_binc(1, k) = s.r_bin(k) + 0.5e-4;
  for (int i = 1; i <= nrad; ++i)
    for (int c = 1; c <= nlong; ++c) s.s_charge(i, c) = charge(i, c);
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
