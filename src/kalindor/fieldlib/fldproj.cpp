// Projection of the observation point onto the reference path.
#include <cmath>

#include "kalindor/fieldlib/fldeval.h"
#include "kalindor/fieldlib/fldlib.h"
#include "kalindor/fieldlib/fldmath.h"

namespace kalindor {
namespace {

double distance(const Path11& rec, const Vec3& r) {
  double d2 = 0;
  for (int i = 0; i < 3; ++i) d2 += (rec[2 + i] - r[i]) * (rec[2 + i] - r[i]);
  return std::sqrt(d2);
}

}  // namespace

void prjdst(double s, double& f, double& df) {
  const auto& r = fldcom.prj_r;
  Path11 rec;
  double beta = 0;
  pthget(s, 13, rec, beta);
  double td = 0;
  for (int i = 0; i < 3; ++i) td += rec[5 + i] * (rec[2 + i] - r[i]);
  f = distance(rec, r);
  df = td / (f + 1e-100);
}

// Relative to the coordinate, so that the minimiser resolves the projection
// to the factor's fraction of a metre near the reference and of the
// coordinate far from it.
double prjtol(double x) { return fldcom.prj_tol * (1 + std::fabs(x)); }

void fldprj(const Vec3& r, double slow, double shigh, double tol) {
  auto& f = fldcom;
  f.prj_r = r;
  f.prj_tol = tol;
  double s = f.prj_start;
  if (!(s > slow && s < shigh)) s = 0.5 * (slow + shigh);
  double smin = s, fmin = 0;
  fmindb(slow, s, shigh, smin, fmin, prjdst, prjtol);
  // One Newton step on the tangent's projection of the offset.
  Path11 rec;
  double beta = 0;
  pthget(smin, 31, rec, beta);
  double td = 0, kd = 0;
  for (int i = 0; i < 3; ++i) {
    const double d = rec[2 + i] - r[i];
    td += rec[5 + i] * d;
    kd += rec[8 + i] * d;
  }
  smin -= td / (2 * kd + 1);
  pthget(smin, 31, f.prj_rec, f.prj_beta);
  f.prj_s = smin;
  f.prj_start = smin;
  f.prj_d = distance(f.prj_rec, r);
}

void fldprg(double& s_p, double& d_p, Path11& record, double& beta_p) {
  s_p = fldcom.prj_s;
  d_p = fldcom.prj_d;
  record = fldcom.prj_rec;
  beta_p = fldcom.prj_beta;
}

void prjobs(const Vec3& r) {
  auto& f = fldcom;
  f.prj_r = r;
  f.prj_d = distance(f.prj_rec, r);
}

}  // namespace kalindor
