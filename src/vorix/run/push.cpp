#include "vorix/run/push.h"

#include <cmath>

#include "vorix/core/contrl.h"
#include "vorix/fields/solenoid.h"
#include "vorix/run/force.h"
#include "vorix/run/species.h"
#include "vorix/run/store.h"

namespace vorix {
namespace {

// Work storage of the integrator, kept between calls so that a step
// allocates nothing.
struct Rk4Work {
  double K1[6], K2[6], K3[6], K4[6];  // stage derivatives
  double YT[10];                       // trial state of stages 2 to 4 (elements 0..5 used)
};
Rk4Work work;

// c*Bz of the solenoids at a point, 0 outside them (plus the uniform test field).
double solenoid_bz(double x, double y, double z) {
  double bx = 0, by = 0, bz = 0;
  int j = 0;
  getb(x, y, z, bx, by, bz, j);
  if (test_field.on) bz += test_field.cbz;
  return bz;
}

}  // namespace

void runge4(double t, double* y, double h) {
  auto& w = work;
  sum_force(t, y, w.K1, 1);
  const double HT = t + h / 2;
  for (int i = 0; i < 6; ++i) w.YT[i] = y[i] + (h / 2) * w.K1[i];
  sum_force(HT, w.YT, w.K2, 2);
  for (int i = 0; i < 6; ++i) w.YT[i] = y[i] + (h / 2) * w.K2[i];
  sum_force(HT, w.YT, w.K3, 3);
  for (int i = 0; i < 6; ++i) w.YT[i] = y[i] + h * w.K3[i];
  sum_force(t + h, w.YT, w.K4, 4);
  for (int i = 0; i < 6; ++i)
    y[i] = y[i] + (h / 6) * (w.K1[i] + w.K4[i]) + (h / 3) * (w.K2[i] + w.K3[i]);
}

void push(double h) {
  double* y = vector.yvec.data();  // y[0] is element 1
  const bool larmor = contrl.l_larmor && contrl.lbfield;
  double BZ_0 = 0, PZ_0 = 0, Z_0 = 0;
  if (larmor) {
    BZ_0 = solenoid_bz(y[0], y[1], y[2]);
    PZ_0 = y[5];
    Z_0 = y[2];
  }

  runge4(vector.t_run, y, h);
  y[6] += h;
  y[8] = std::sqrt(1.0 + y[3] * y[3] + y[4] * y[4] + y[5] * y[5]);

  if (larmor) {
    const double BZ = solenoid_bz(y[0], y[1], y[2]);
    if (PZ_0 + y[5] == 0.0) return;
    y[9] += (BZ + BZ_0) * konstanten.table(vector.iyvec(2), 4) / (PZ_0 + y[5]) * (y[2] - Z_0);
  }
}

}  // namespace vorix
