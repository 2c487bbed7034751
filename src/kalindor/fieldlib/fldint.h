// The retarded field of one line charge on the curved path: the integrand
// over the source's path coordinate s between the retardation limits, the
// table of integration points and Boole's rule over it.
//
// Near the projection s_p the integrand is singular: there the line charge
// on the path is expanded (straight tangent line with its curvature, line
// density linear along s at the retarded time of the projection), the
// expansion is subtracted from the integrand and added back in closed form
// by fldsng.  With "extract" the singular parts of the observation-time
// expansion are left to the transverse kernel (fzSP).  Within the near
// interval, min(0.0464, relacc^(1/3)) beta c sigmat around the projection,
// the expansion alone gives the field.
#pragma once

#include "kalindor/fieldlib/fldcom.h"

namespace kalindor {

// Prepares the evaluation at (t, r) for a projection with Lorentz factor
// gamma_p and tangent t_p: the per-evaluation values, the retardation limits
// and the projection, the round-off floor and the separation's expansion.
void fldexp(double t, const Vec3& r, double gamma_p, const Vec3& t_p, double sigmat, double xnsigt,
            double relacc);
// The projection-inside flag, the expanded range, the near-interval flag and
// its bounds.
void expinf(bool& inside, double& s1x, double& s2x, bool& near, double& a, double& b);
// Adds the closed-form integral of the expanded near part.
void fldsng(Fld15& R);

// The 15 integrand values at s (per unit path length); the return value is
// quantity 15.  fldinc is the same through a one-entry cache; fldin0 the
// integrand without any expansion, with the exact distance.
double fldint(double s, Fld15& Q);
double fldinc(double s, Fld15& Q);
double fldin0(double s, Fld15& Q);

// The retardation geometry of a source at s: distance R to r, squared
// curvature k2, mismatch f = t - R/c - t(s) and its derivative along s.
void retcnd(double s, double t, const Vec3& r, double& R, double& k2, double& f, double& df);

// The table of integration points between the retardation limits, and the
// integral over it added to R.
// Intervals whose error measure is 1 or more are integrated anew by intspc.
void pnttab(double t, const Vec3& r);
void fldsum(Fld15& R);

// The scalar error measure of an interval of width x with the 15 error
// values: 0 below Rintmi, else the largest of |E|, the potential and
// quantity 15 against their scales, over relacc.
using IntNorm = double (*)(double x, const double* errors);
double intnrm(double x, const double* values);
// Adaptive Boole integration of n <= 20 functions fn over [a, b]: an
// interval whose error measure exceeds its share (width)/(b - a) is halved,
// to depth 10; the integrals in values and total, the errors in errsum.
void intspc(double a, double b, double (*fn)(double, Fld15&), int n, double* values, IntNorm err, double* total,
            double* errsum);

}  // namespace kalindor
