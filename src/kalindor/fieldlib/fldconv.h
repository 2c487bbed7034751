// The transverse profile of the bunch near the observation point: the
// near-field part of a line charge with a Gaussian transverse profile, in
// place of the thin line's logarithmic near term.
//
//   method 0  fzSP0  thin line
//   method 1  fzSP1  Gaussian of rms sigmaz along the direction (ex, ey, ez),
//                    by numerical convolution
//   method 2  fzSP2  round Gaussian of rms sigmaz
//   method 3  fzSP3  two sizes: a round Gaussian of min(sigmaz, sigmar)
//                    smeared along the direction of the larger one
//
// The kernels read the expansion values of the current observation point
// (expget, fldeval.h) and write the 15 quantities in Fld15 order (quantity
// 15 is 0), before the factor 1/(4 pi eps0).
#pragma once

#include <string_view>

#include "kalindor/fieldlib/fldcom.h"

namespace kalindor {

// Convolution settings: "method" (rounded), "sigmaz", "sigmar" (compared over
// 6 characters), "ex", "ey", "ez" (over 2).  Setting "method", "sigmaz" or
// "sigmar" under method 3 recomputes its derived sizes.  Unknown names stop.
void fcoini(std::string_view name, double value);
void fcoget(std::string_view name, double& value);

// The kernel of the current method into Q; an unknown method stops.
void fzSP(Fld15& Q);
void fzSP0(Fld15& Q);
void fzSP1(Fld15& Q);
void fzSP2(Fld15& Q);
void fzSP3(Fld15& Q);

// The distance from the line beyond which the kernel of the current method
// equals the thin line's to the relative accuracy relacc: 6 sizes of a round
// profile; for a profile smeared along one direction by f, also f /
// sqrt(relacc), since its quadrupole departs from the line by (f/d)^2.
double fzreach(double relacc);
// Radial factors of the round Gaussian, x = r / sigma:
// fzaux1 = E1(x^2/2)/2 + (1 - exp(-x^2/2))/x^2, fzaux2 = E1(x^2/2)/2,
// fzaux3 = 1 - exp(-x^2/2), E1 the exponential integral; closed forms below
// x = 0.001 (1e-4 for fzaux3) and above x = 6.
double fzaux1(double x);
double fzaux2(double x);
double fzaux3(double x);

// The standard normal density exp(-x^2/2) / sqrt(2 pi).
double gaupdf(double x);

// Method 1: with c the distance from the smearing line and d = h - x the
// offset along it, e = c^2 + d^2, the integrals of c/e, d/e, c ln(e/a^2) and
// d ln(e/a^2) over the Gaussian density of x (rms sigmaz), from -5 sigmaz to
// 5 sigmaz; fzint1 gives the four integrands at x (values[0..3]).
void fzcnv1(double& i1, double& i2, double& i3, double& i4);
void fzint1(double x, double* values);

}  // namespace kalindor
