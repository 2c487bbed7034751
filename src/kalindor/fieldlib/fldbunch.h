// Line density of the bunch: a Gaussian in the time offset tau = t - t(s)
// from the reference particle, complete (xnsigt 0) or cut at xnsigt sigmat
// and corrected so that it and its slope vanish at the cut:
//
//   lambda(tau) = A exp(-tau^2 / (2 sigmat^2)) - B + C tau^2, |tau| < xnsigt sigmat,
//
// with the integral over tau equal to q0/c.  Divided by the reference
// velocity factor beta(s) it is a density per unit length.
#pragma once

#include <string_view>

namespace kalindor {

// Stores q0 [C], sigmat [s], xnsigt and computes A, B, C; sigmat 0 stops.
void lamini(double q0, double sigmat, double xnsigt);

// lambda / beta(s) and its derivative in time at tau = t - t(s).
void lamfun(double s, double t, double& lam, double& dlam);

// l0..l3: lambda / beta(s) and its first three time derivatives at
// tau = t - t(s); d0..d2: the derivatives of l0..l2 along s at fixed t, with
// the change of beta along the path estimated from the Lorentz factors at s
// and s - c sigmat.
void lamder(double s, double t, double& l0, double& l1, double& l2, double& l3, double& d0, double& d1,
            double& d2);

// "sigmas": c sigmat; "sigmat": sigmat; "t_length": xnsigt sigmat;
// "s_length": xnsigt sigmat c.  An unknown action stops.
void lainfo(std::string_view action, double& value);

// The error function in single precision, sign(x) P(0.5, x^2).
float ferf(float x);

}  // namespace kalindor
