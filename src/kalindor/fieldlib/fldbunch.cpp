/*
 * Models the bunch as a one-dimensional charge profile in time and evaluates it along the
 * reference path. lamini must run first: it leaves the profile's coefficients in fldcom, which
 * density and lainfo read. lamfun and lamder take the reference arrival time and beta at s from
 * pthget, evaluate density at the offset, and divide by beta.
 */
#include "kalindor/fieldlib/fldbunch.h"

#include <cmath>
#include <string>

#include "kalindor/core/constants.h"
#include "kalindor/core/explog.h"
#include "kalindor/fieldlib/fldcom.h"
#include "kalindor/fieldlib/fldlib.h"
#include "kalindor/fieldlib/fldmath.h"

namespace kalindor {

namespace {

// Prefix match: text after the key, such as trailing blanks, is ignored.
bool named(std::string_view name, std::string_view key) { return name.substr(0, key.size()) == key; }

// lambda and its first three derivatives at tau; false outside the cut.
bool density(double tau, double l[4]) {
  const auto& f = fldcom;
  const double sig = f.lam_sigmat;
  const double u = tau / sig;
  // An xnsigt of 0 or less disables the cut; tau exactly at the cut already counts as outside.
  if (!(std::fabs(u) < f.lam_xnsigt || f.lam_xnsigt <= 0)) {
    l[0] = l[1] = l[2] = l[3] = 0;
    return false;
  }
  const double g = f.lam_a * explog::exp(-0.5 * u * u);
  l[0] = g - f.lam_b + f.lam_c * tau * tau;
  l[1] = 2 * f.lam_c * tau - g * u / sig;
  l[2] = g * (u * u - 1) / (sig * sig) + 2 * f.lam_c;
  l[3] = g * (3 - u * u) * u / (sig * sig * sig);
  return true;
}

}  // namespace

void lamini(double q0, double sigmat, double xnsigt) {
  auto& f = fldcom;
  if (sigmat == 0) {
    flderr("error in fld_bunch/lamini: sigmat.eq.0");
    fldstp();
  }
  f.lam_q0 = q0;
  f.lam_sigmat = sigmat;
  f.lam_xnsigt = xnsigt;
  const double q = q0 / clight;
  if (xnsigt > 0) {
    const double e = explog::exp(-0.5 * xnsigt * xnsigt);
    const double erfv = ferf(static_cast<float>(xnsigt / std::sqrt(2.0)));
    // The bracket is the cut profile's integral for A = 1. With xnsigt = 2, B = 3Ae and C tau^2 =
    // 2Ae at the cut, so Ae - 3Ae + 2Ae = 0.
    f.lam_a = q / (sqrt_2pi * sigmat * erfv - 2 * xnsigt * sigmat * (1 + xnsigt * xnsigt / 3) * e);
    f.lam_b = (1 + xnsigt * xnsigt / 2) * f.lam_a * e;
    f.lam_c = f.lam_a * e / (2 * sigmat * sigmat);
  } else {
    f.lam_a = q / (sqrt_2pi * sigmat);
    f.lam_b = 0;
    f.lam_c = 0;
  }
}

void lamfun(double s, double t, double& lam, double& dlam) {
  Path11 rec;
  double beta;
  pthget(s, 3, rec, beta);
  double l[4];
  // The result can be ignored because density zeroes l outside the cut.
  density(t - rec[0], l);
  lam = l[0] / beta;
  dlam = l[1] / beta;
}

void lamder(double s, double t, double& l0, double& l1, double& l2, double& l3, double& d0, double& d1,
            double& d2) {
  Path11 rec;
  double beta;
  pthget(s, 3, rec, beta);
  double l[4];
  if (!density(t - rec[0], l)) {
    l0 = l1 = l2 = l3 = d0 = d1 = d2 = 0;
    return;
  }
  l0 = l[0] / beta;
  l1 = l[1] / beta;
  l2 = l[2] / beta;
  l3 = l[3] / beta;
  // Saved now because the second pthget overwrites rec.
  const double gs = rec[1];
  const double cs = clight * fldcom.lam_sigmat;
  double beta_back;
  pthget(s - cs, 3, rec, beta_back);
  // Relative change of beta per unit length, from beta'/beta = gamma' / (gamma (gamma^2 - 1)).
  const double k = (gs - rec[1]) / (cs * gs * (gs * gs - 1));
  const double cb = clight * beta;
  // At fixed t, tau falls by 1/(c beta) per unit s, hence the next time derivative with a minus
  // sign.
  d0 = -l1 / cb - l0 * k;
  d1 = -l2 / cb - l1 * k;
  d2 = -l3 / cb - l2 * k;
}

void lainfo(std::string_view action, double& value) {
  const auto& f = fldcom;
  if (named(action, "sigmas"))
    value = clight * f.lam_sigmat;
  else if (named(action, "sigmat"))
    value = f.lam_sigmat;
  else if (named(action, "t_length"))
    value = f.lam_xnsigt * f.lam_sigmat;
  else if (named(action, "s_length"))
    value = f.lam_xnsigt * f.lam_sigmat * clight;
  else {
    flderr("error in fldbunch/_lainfo: unknown action, action=");
    flderr(action);
    fldstp();
  }
}

float ferf(float x) {
  // Squaring loses the sign of x, which the return restores.
  const float p = gammp(0.5f, x * x);
  return x < 0 ? -p : p;
}

}  // namespace kalindor
