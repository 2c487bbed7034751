// Retardation limits: the range of path coordinates whose emission reaches
// the observation point while the bunch passes.
#include <cmath>

#include "kalindor/fieldlib/fldeval.h"
#include "kalindor/fieldlib/fldlib.h"
#include "kalindor/fieldlib/fldmath.h"

namespace kalindor {
namespace {

// The vertical separation of the path point from the observation point,
// widened by h while s1 is sought (sign kept) and narrowed by h, to no less
// than zero, while s2 is sought.
double vertical(double dz) {
  const auto& f = fldcom;
  const double a = std::fabs(dz);
  const double m = f.ret_mode == 1 ? a + f.ret_h : std::fmax(a - f.ret_h, 0.0);
  return dz < 0 ? -m : m;
}

// The retarded point on the straight continuation of the path before s_lo,
// the reference moving on at its speed there; sgn -1 for s1, +1 for s2.
double continuation(double s_lo, double sgn) {
  const auto& f = fldcom;
  Path11 rec;
  double beta = 0;
  pthget(s_lo, 15, rec, beta);
  const double gamma = rec[1];
  double delta[3], g = 0;
  for (int i = 0; i < 3; ++i) {
    delta[i] = f.ret_r[i] - rec[2 + i];
    g += rec[5 + i] * delta[i];
  }
  double rho2 = 0;
  for (int i = 0; i < 3; ++i) rho2 += (delta[i] - g * rec[5 + i]) * (delta[i] - g * rec[5 + i]);
  const double hh = g + s_lo;
  const double lr = clight * beta * (f.ret_t - rec[0] + sgn * f.ret_dt) + s_lo;
  const double o = (beta * beta * hh - lr) * gamma * gamma;
  return -o - std::sqrt(o * o - (lr * lr - beta * beta * (rho2 + hh * hh)) * gamma * gamma);
}

}  // namespace

void s12ret(double s, double& fv, double& df) {
  const auto& f = fldcom;
  Path11 rec;
  double beta = 0;
  pthget(s, 15, rec, beta);
  double d[3];
  for (int i = 0; i < 3; ++i) d[i] = rec[2 + i] - f.ret_r[i];
  d[2] = vertical(d[2]);
  const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  const double sgn = f.ret_mode == 1 ? -1 : 1;
  fv = f.ret_t + sgn * f.ret_dt - rec[0] - r / clight;
  double dt = 0;
  for (int i = 0; i < 3; ++i) dt += d[i] * rec[5 + i];
  df = -(1 / beta + dt / (r + 1e-100)) / clight;
}

void f12ini(double t, const Vec3& r, double s_lo, double s_hi, double dt, double h, double tol) {
  auto& f = fldcom;
  f.ret_dt = dt;
  f.ret_h = h;
  f.ret_r = r;
  f.ret_t = t;
  f.ret_mode = 1;
  // s1.
  double s1 = 0.5 * (s_lo + s_hi);
  int code = 0;
  rtnewb(s_lo, s_hi, tol, s12ret, s1, code);
  if (code == 1) flderr("warning fld_s1_s2/f12ini: s1 accuracy not reached");
  if (code == 3) s1 = s_hi;
  if (code == 2) s1 = continuation(s_lo, -1);
  f.ret_s1 = s1;
  // s2.
  if (s1 == s_hi) {
    f.ret_s2 = s_hi;
    return;
  }
  f.ret_mode = 2;
  const double lo = std::fmax(s_lo, s1);
  double s2 = 0.5 * (lo + s_hi);
  rtnewb(lo, s_hi, tol, s12ret, s2, code);
  if (code == 1) flderr("warning fld_s1_s2/f12ini: s2 accuracy not reached");
  if (code == 3) s2 = s_hi;
  if (code == 2) s2 = continuation(s_lo, 1);
  f.ret_s2 = s2;
}

void f12get(double& s1, double& s2) {
  s1 = fldcom.ret_s1;
  s2 = fldcom.ret_s2;
}

}  // namespace kalindor
