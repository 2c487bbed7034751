// Numerical routines of the field library: root finding and minimisation
// with derivatives, Chebyshev series, the incomplete gamma function, modified
// Bessel functions, interpolation and quadrature of vectors of functions, and
// the machine accuracy.  Sorting is sort2 of the force solvers
// (forces/sort2.h).
//
// Messages go through flderr; an "error in" message ends the process
// (fldstp), except the two warnings of the incomplete gamma function.  Arrays
// are passed as pointers to their first element.
#pragma once

#include "kalindor/core/state.h"

namespace kalindor {

// A function with its derivative at x, and a tolerance at x.
using FdFun = void (*)(double x, double& f, double& df);
using TolFun = double (*)(double x);
// ndim function values at x into values[0..ndim-1].
using VecFun = void (*)(double x, double* values);
// Convergence test of qromb on ndim extrapolated values and their error
// estimates: true when converged.
using ConvFun = bool (*)(const double* value, const double* error, int ndim);

inline constexpr int fld_maxdim = 200;  // functions of polint, trapzd, qromb, simpsn
inline constexpr int fld_nmax = 10;     // nodes of polint

// Safeguarded Newton iteration for the root of fd in [x1, x2] to the absolute
// tolerance tol.  code 0: found (also when f(x1) or f(x2) is 0); 1: 100
// iterations without convergence, root holds the last estimate; 2 (|f(x2)|
// greater than |f(x1)|) or 3 (else): f(x1) and f(x2) have the same sign and
// root is left as it was.
void rtnewb(double x1, double x2, double tol, FdFun fd, double& root, int& code);

// Minimum of fd between a and b (either order) from x0, by Brent's method
// with derivatives; tolf(x) is the tolerance at x.  At most 200 iterations,
// then the current point.
void fmindb(double a, double x0, double b, double& xmin, double& fmin, FdFun fd, TolFun tolf);

// sum_{k=1..m} c(k) T_(k-1)(y) - c(1)/2 with y = (2x - a - b)/(b - a); x
// outside [a, b] pauses with "x not in range in chebev" and is evaluated.
double chebev(double a, double b, const double* c, int m, double x);

// ln Gamma(x), x > 0, by the six-term Lanczos series.
float gamlog(float x);
// Regularised incomplete gamma function P(a, x): x < 0 or a <= 0 stops.
float gammp(float a, float x);
// The series of P(a, x) and the continued fraction of Q(a, x) = 1 - P(a, x);
// gln receives ln Gamma(a).
void gammp2(float& gamser, float a, float x, float& gln);
void gammp3(float& gammcf, float a, float x, float& gln);

// Modified Bessel functions I0, I1 and the scaled forms times
// sqrt(2 pi |x|) exp(-|x|).
float bsi0(float x);
float bsi1(float x);
float bsi0sc(float x);
float bsi1sc(float x);

// The machine accuracy of double precision, found once and then kept in
// fldacc.
void acccpu(double& eps);
struct Fldacc {
  bool known = false;
  double eps = 0;
};
KALINDOR_BLOCK(Fldacc, fldacc)

// Neville's interpolation at x of ndim functions given at n nodes xa[0..n-1]:
// ya[i * ndim + k] is function k at node i; y[k] the value and dy[k] the
// error estimate.  n > 10, ndim > 200 or two equal nodes stop.
void polint(const double* xa, const double* ya, int n, int ndim, double x, double* y, double* dy);

// Stage n (from 1) of the trapezoid refinement of ndim functions over [a, b],
// refining s[0..ndim-1] of stage n - 1.
void trapzd(VecFun f, double a, double b, double* s, int n, int ndim);

// Romberg integration of ndim functions over [a, b] into s; conv decides
// convergence from stage 5 on; 20 stages without it stop.
void qromb(VecFun f, double a, double b, double* s, ConvFun conv, int ndim);

// Composite Simpson rule with n intervals (an odd n is taken as n + 1, and
// fewer than 2 as 2) for ndim functions over [a, b].
void simpsn(VecFun f, double a, double b, double* s, int n, int ndim);

}  // namespace kalindor
