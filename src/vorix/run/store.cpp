// For now the store keeps what it is given and sums the active particles;
// the crossover bookkeeping, the local-emittance plane and the stack
// cleaning of put_data come with the rest of the particle store.
#include "vorix/run/store.h"

#include <algorithm>
#include <cmath>

#include "vorix/core/input.h"

namespace vorix {

void get_data(int k, fortio::Array<double, 1>& y, fortio::Array<int, 1>& iy, bool lall) {
  const auto& v = vector;
  if (lall) {
    for (int i = 1; i <= input.n_real; ++i) y(i) = v.pvec(i, k);
  } else {
    for (int i = 1; i <= 7; ++i) y(i) = v.pvec_loc(i, k);
    y(8) = v.pvec(8, k);
    y(9) = v.pvec_loc(8, k);
    vector.ivec(6, k) = 0;
  }
  iy(1) = k;
  for (int i = 2; i <= input.n_int; ++i) iy(i) = v.ivec(i, k);
}

void put_data(int k, const fortio::Array<double, 1>& y, fortio::Array<int, 1>& iy, double) {
  auto& v = vector;
  for (int i = 1; i <= input.n_real; ++i) v.pvec(i, k) = y(i);
  for (int i = 3; i <= input.n_int; ++i) v.ivec(i, k) = iy(i);
  if (iy(3) <= 1) return;
  auto& s = summing;
  const double w = std::abs(y(8));
  s.sum_q += y(8);
  s.sum_w += w;
  s.sum_x += w * (y(1) - s.x_ofs);
  s.sum_xx += w * (y(1) - s.x_ofs) * (y(1) - s.x_ofs);
  s.sum_y += w * (y(2) - s.y_ofs);
  s.sum_yy += w * (y(2) - s.y_ofs) * (y(2) - s.y_ofs);
  s.sum_z += w * (y(3) - s.z_ofs);
  s.sum_zz += w * (y(3) - s.z_ofs) * (y(3) - s.z_ofs);
  s.sum_px += w * y(4);
  s.sum_py += w * y(5);
  s.sum_pz += w * y(6);
  if (++s.n_sum == 1) {
    s.z_low = s.z_high = y(3);
  } else {
    s.z_low = std::min(s.z_low, y(3));
    s.z_high = std::max(s.z_high, y(3));
  }
}

}  // namespace vorix
