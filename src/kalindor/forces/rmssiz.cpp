// The rms sizes of the bunch, for the sub-bunch dimensions and the arc limit
// of the step control.
#include <cmath>

#include "kalindor/core/ptccom.h"
#include "kalindor/core/trig.h"
#include "kalindor/forces/forces.h"

namespace kalindor {

RmsFrame rmssiz_frame(const fortio::Array<double, 2>& xph) {
  return {xph(1, 1), xph(2, 1), xph(3, 1), trig::cos(xph(5, 1)), trig::sin(xph(5, 1))};
}

void rmssiz_sizes(const double* sums, double& sl, double& sr, double& sv) {
  const double sq = sums[0];
  // The square root of a variance, 0 when it is negative or not a number.
  auto rms = [sq](double s1, double s2) {
    const double m = s1 / sq;
    const double var = s2 / sq - m * m;
    return var > 0 ? std::sqrt(var) : 0.0;
  };
  sl = rms(sums[1], sums[2]);
  sr = rms(sums[3], sums[4]);
  sv = rms(sums[5], sums[6]);
}

bool RmsMemo::holds(int npart, const fortio::Array<double, 2>& xph, const fortio::Array<int, 1>& flags) const {
  return set && &flags == &ptccom.source && &xph == &ptccom.xph && xph.data() == data && npart == n &&
         ptccom.ctptcl == ct;
}

void rmssiz(int n, const fortio::Array<double, 2>& xph, const fortio::Array<int, 1>& flags, double& sl,
            double& sr, double& sv) {
  sl = sr = sv = 0;
  if (n < 1) return;
  auto& m = rms_memo;
  if (m.holds(n, xph, flags)) {
    m.set = false;
    sl = m.sl;
    sr = m.sr;
    sv = m.sv;
    return;
  }
  const RmsFrame fr = rmssiz_frame(xph);
  double sums[rms_sums] = {};
  for (int i = 1; i <= n; ++i)
    if (flags(i)) rmssiz_add(fr, xph, i, sums);
  rmssiz_sizes(sums, sl, sr, sv);
}

}  // namespace kalindor
