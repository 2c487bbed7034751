// The rms sizes of the bunch, for the sub-bunch dimensions and the arc limit
// of the step control.
#include <cmath>

#include "kalindor/core/trig.h"
#include "kalindor/forces/forces.h"

namespace kalindor {

void rmssiz(int n, const fortio::Array<double, 2>& xph, const fortio::Array<int, 1>& flags, double& sl,
            double& sr, double& sv) {
  sl = sr = sv = 0;
  if (n < 1) return;
  const double x1 = xph(1, 1), y1 = xph(2, 1), v1 = xph(3, 1);
  const double c = trig::cos(xph(5, 1)), s = trig::sin(xph(5, 1));
  double sq = 0, sa = 0, saa = 0, sb = 0, sbb = 0, sv1 = 0, svv = 0;
  for (int i = 1; i <= n; ++i) {
    if (!flags(i)) continue;
    const double q = xph(7, i);
    const double dx = xph(1, i) - x1, dy = xph(2, i) - y1;
    const double a = dx * c + dy * s;
    const double b = dy * c - dx * s;
    const double v = xph(3, i) - v1;
    sq += q;
    sa += q * a;
    saa += q * a * a;
    sb += q * b;
    sbb += q * b * b;
    sv1 += q * v;
    svv += q * v * v;
  }
  // The square root of a variance, 0 when it is negative or not a number.
  auto rms = [sq](double s1, double s2) {
    const double m = s1 / sq;
    const double var = s2 / sq - m * m;
    return var > 0 ? std::sqrt(var) : 0.0;
  };
  sl = rms(sa, saa);
  sr = rms(sb, sbb);
  sv = rms(sv1, svv);
}

}  // namespace kalindor
