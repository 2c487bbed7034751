/*
 * Finds roots and minima, evaluates special functions, and interpolates and integrates vectors of
 * functions for the field library. The functions to work on arrive as plain pointers without a
 * context argument, so their other input must lie in shared state, as prjdst reads its observation
 * point from fldcom. For Romberg integration qromb has trapzd refine one stage at a time and
 * polint extrapolate the stages to zero step; gammp picks a series or a continued fraction, both
 * scaled through gamlog. Exceeded size limits and a failed qromb end the process through
 * math_error. The machine accuracy in fldacc is kept between calls.
 */
#include "kalindor/fieldlib/fldmath.h"

#include <array>
#include <cstddef>
#include <cmath>

#include "kalindor/core/explog.h"
#include "kalindor/core/fileio.h"
#include "kalindor/fieldlib/fldlib.h"

namespace kalindor {

namespace {

[[noreturn]] void math_error(std::string_view text) {
  flderr(text);
  fldstp();
}

// A zero s counts as positive, so a zero step in fmindb still becomes a move of the given
// magnitude.
double sign_of(double magnitude, double s) { return s >= 0 ? std::fabs(magnitude) : -std::fabs(magnitude); }

}  // namespace

void rtnewb(double x1, double x2, double tol, FdFun fd, double& root, int& code) {
  constexpr int maxit = 100;
  double fl, fh, df;
  fd(x1, fl, df);
  if (fl == 0) {
    root = x1;
    code = 0;
    return;
  }
  fd(x2, fh, df);
  if (fh == 0) {
    root = x2;
    code = 0;
    return;
  }
  // Without a sign change there is no bracket to shrink. Code 2 tells the caller that |f| is
  // smaller at x1, code 3 that it is not.
  if ((fl > 0 && fh > 0) || (fl < 0 && fh < 0)) {
    code = std::fabs(fh) > std::fabs(fl) ? 2 : 3;
    return;
  }
  // xl is the end where f is negative.
  double xl = x1, xh = x2;
  if (fl > 0) {
    xl = x2;
    xh = x1;
  }
  double rts = 0.5 * (x1 + x2);
  double dxold = std::fabs(x2 - x1);
  double dx = dxold;
  double f;
  fd(rts, f, df);
  for (int j = 1; j <= maxit; ++j) {
    // The product is positive when the Newton point lies outside the bracket. For f = x^2 - 2 on
    // [1, 2], rts = 1.5 gives (-1.75)(1.25) < 0, so the Newton step to 1.41667 is allowed.
    const bool leaves = ((rts - xh) * df - f) * ((rts - xl) * df - f) > 0;
    // dxold is the step before last; a Newton step longer than half of it gives way to bisection.
    // This also catches a zero df with a non-zero f before the division.
    const bool slow = std::fabs(2 * f) > std::fabs(dxold * df);
    if (leaves || slow) {
      dxold = dx;
      dx = 0.5 * (xh - xl);
      rts = xl + dx;
      // A step too small to change rts ends the search, even if tol is finer than the spacing of
      // doubles there.
      if (xl == rts) {
        root = rts;
        code = 0;
        return;
      }
    } else {
      dxold = dx;
      dx = f / df;
      const double previous = rts;
      rts -= dx;
      if (previous == rts) {
        root = rts;
        code = 0;
        return;
      }
    }
    if (std::fabs(dx) < tol) {
      root = rts;
      code = 0;
      return;
    }
    fd(rts, f, df);
    // Moving the end whose sign matches f keeps f negative at xl and the root between xl and xh.
    if (f < 0)
      xl = rts;
    else
      xh = rts;
  }
  root = rts;
  code = 1;
}

// Keeps the minimum between a and b, with x the best point so far and w and v earlier points for
// the secants; d is the current step and e the one before it. The derivative selects the side to
// search, so fd must return a derivative consistent with its value.
void fmindb(double ax, double bx, double cx, double& xmin, double& fmin, FdFun fd, TolFun tolf) {
  constexpr int itmax = 200;
  double a = std::fmin(ax, cx), b = std::fmax(ax, cx);
  double x = bx, w = bx, v = bx;
  double fx, dx;
  fd(x, fx, dx);
  double fw = fx, fv = fx, dw = dx, dv = dx;
  double d = 0, e = 0;
  for (int iter = 1; iter <= itmax; ++iter) {
    const double xm = 0.5 * (a + b);
    const double tol1 = tolf(x);
    const double tol2 = 2 * tol1;
    // True once both a and b lie within tol2 of x. With a = 1, b = 1.3, x = 1.15 and tol2 = 0.2
    // the test reads 0 <= 0.05 and stops.
    if (std::fabs(x - xm) <= tol2 - 0.5 * (b - a)) {
      xmin = x;
      fmin = fx;
      return;
    }
    bool bisect = true;
    if (std::fabs(e) > tol1) {
      // Secant steps on the derivative through the two previous points.
      double d1 = 2 * (b - a), d2 = d1;
      // With equal derivatives d1 keeps its start value of twice the bracket, which lands outside
      // and is rejected below. For f = x^2, x = 1 and w = 3 give 2 * 2 / (2 - 6) = -1, a step onto
      // the minimum.
      if (dw != dx) d1 = (w - x) * dx / (dx - dw);
      if (dv != dx) d2 = (v - x) * dx / (dx - dv);
      const double u1 = x + d1, u2 = x + d2;
      // A secant step counts only if it stays inside the bracket and goes downhill.
      const bool ok1 = (a - u1) * (u1 - b) > 0 && dx * d1 <= 0;
      const bool ok2 = (a - u2) * (u2 - b) > 0 && dx * d2 <= 0;
      const double olde = e;
      e = d;
      if (ok1 || ok2) {
        if (ok1 && ok2)
          d = std::fabs(d1) < std::fabs(d2) ? d1 : d2;
        else
          d = ok1 ? d1 : d2;
        // Demanding at most half the step before last forces the steps to shrink; otherwise
        // bisection follows.
        if (std::fabs(d) <= std::fabs(0.5 * olde)) {
          bisect = false;
          const double u = x + d;
          // Too close to an end, the step becomes tol1 towards the middle.
          if (u - a < tol2 || b - u < tol2) d = sign_of(tol1, xm - x);
        }
      }
    }
    if (bisect) {
      // The sign of the derivative tells which side of x holds the minimum, and d goes halfway to
      // that end.
      e = dx >= 0 ? a - x : b - x;
      d = 0.5 * e;
    }
    double u, fu, du;
    if (std::fabs(d) >= tol1) {
      u = x + d;
      fd(u, fu, du);
    } else {
      // Points closer than tol1 to x are not worth evaluating, so the step is stretched to tol1.
      // If even that raises f, x is the answer.
      u = x + sign_of(tol1, d);
      fd(u, fu, du);
      if (fu > fx) {
        xmin = x;
        fmin = fx;
        return;
      }
    }
    // The old x becomes the end of the bracket behind the move, and the history shifts down by
    // one.
    if (fu <= fx) {
      if (u >= x)
        a = x;
      else
        b = x;
      v = w, fv = fw, dv = dw;
      w = x, fw = fx, dw = dx;
      x = u, fx = fu, dx = du;
    } else {
      if (u < x)
        a = u;
      else
        b = u;
      if (fu <= fw || w == x) {
        v = w, fv = fw, dv = dw;
        w = u, fw = fu, dw = du;
      } else if (fu < fv || v == x || v == w) {
        v = u, fv = fu, dv = du;
      }
    }
  }
  xmin = x;
  fmin = fx;
}

double chebev(double a, double b, const double* c, int m, double x) {
  if ((x - a) * (x - b) > 0) fipaus("x not in range in chebev");
  const double y = (2 * x - a - b) / (b - a);
  const double y2 = 2 * y;
  double d = 0, dd = 0;
  // Clenshaw's recurrence runs from the highest coefficient down. For m = 2 it leaves d = c[1] and
  // dd = 0, so the result is y * c[1] + 0.5 * c[0].
  for (int j = m - 1; j >= 1; --j) {
    const double sv = d;
    d = y2 * d - dd + c[j];
    dd = sv;
  }
  return y * d - dd + 0.5 * c[0];
}

float gamlog(float xx) {
  static constexpr double cof[6] = {76.18009173, -86.50532033, 24.01409822,
                                    -1.231739516, 0.00120858003, -5.36382e-6};
  // The series is written for Gamma(x + 1), hence the shift by one. The sum runs in double and is
  // rounded to float only on return.
  double x = static_cast<double>(xx) - 1;
  double tmp = x + 5.5;
  tmp = (x + 0.5) * explog::log(tmp) - tmp;
  double ser = 1;
  for (double c : cof) {
    x += 1;
    ser += c / x;
  }
  return static_cast<float>(tmp + explog::log(2.50662827465 * ser));
}

namespace {
constexpr int gam_itmax = 100;
constexpr float gam_eps = 3.0e-7f;
}  // namespace

void gammp2(float& gamser, float a, float x, float& gln) {
  gln = gamlog(a);
  if (x <= 0) {
    if (x < 0) math_error("error in fld_math/gammp2");
    gamser = 0;
    return;
  }
  float ap = a;
  float sum = 1 / a;
  float del = sum;
  bool converged = false;
  for (int n = 1; n <= gam_itmax; ++n) {
    ap += 1;
    // Each term is the last one times x / (a + n). For a = x = 1 the sum tends to e - 1, and the
    // factor exp(-1) makes it 0.632.
    del *= x / ap;
    sum += del;
    if (std::fabs(del) < std::fabs(sum) * gam_eps) {
      converged = true;
      break;
    }
  }
  // Only a message: the partial sum is still scaled and returned.
  if (!converged) flderr("error in fld_math/gammp2: a too large, itmax too small");
  gamser = sum * explog::exp(-x + a * explog::log(x) - gln);
}

void gammp3(float& gammcf, float a, float x, float& gln) {
  // The continued fraction of Q(a, x) by the modified Lentz method.
  constexpr float fpmin = 1.0e-30f;
  gln = gamlog(a);
  float b = x + 1 - a;
  float c = 1 / fpmin;
  float d = 1 / b;
  float h = d;
  bool converged = false;
  for (int i = 1; i <= gam_itmax; ++i) {
    const float an = -i * (i - a);
    b += 2;
    d = an * d + b;
    // The floor fpmin keeps a vanishing denominator from causing a division by zero.
    if (std::fabs(d) < fpmin) d = fpmin;
    c = b + an / c;
    if (std::fabs(c) < fpmin) c = fpmin;
    d = 1 / d;
    const float del = d * c;
    h *= del;
    if (std::fabs(del - 1) < gam_eps) {
      converged = true;
      break;
    }
  }
  if (!converged) flderr("error in fld_math/gammp3: a too large, itmax too small");
  gammcf = explog::exp(-x + a * explog::log(x) - gln) * h;
}

float gammp(float a, float x) {
  if (x < 0 || a <= 0) math_error("error in fld_math/gammp");
  float gln;
  // The series converges quickly below a + 1, the fraction above it. For a = 1, x = 2 the fraction
  // gives Q = exp(-2) = 0.135, so P = 0.865.
  if (x < a + 1) {
    float gamser;
    gammp2(gamser, a, x, gln);
    return gamser;
  }
  float gammcf;
  gammp3(gammcf, a, x, gln);
  return 1 - gammcf;
}

// Polynomial approximations 9.8.1 to 9.8.4 of Abramowitz and Stegun, with the
// break at |x| = 3.75.
namespace {

// c[0] + c[1] y + c[2] y^2 + ...
template <std::size_t N>
float horner(const float (&c)[N], float y) {
  float v = c[N - 1];
  // The test precedes the decrement, so the unsigned index still reaches 0 and the loop then ends.
  for (std::size_t k = N - 1; k-- > 0;) v = v * y + c[k];
  return v;
}

constexpr float i0_small_c[] = {1.0f, 3.5156229f, 3.0899424f, 1.2067492f, 0.2659732f, 0.0360768f, 0.0045813f};
constexpr float i0_large_c[] = {0.39894228f,  0.01328592f, 0.00225319f,  -0.00157565f, 0.00916281f,
                                -0.02057706f, 0.02635537f, -0.01647633f, 0.00392377f};
constexpr float i1_small_c[] = {0.5f, 0.87890594f, 0.51498869f, 0.15084934f, 0.02658733f, 0.00301532f, 0.00032411f};
constexpr float i1_large_c[] = {0.39894228f, -0.03988024f, -0.00362018f, 0.00163801f, -0.01031555f,
                                0.02282967f, -0.02895312f, 0.01787654f,  -0.00420059f};

// I0(x) for |x| < 3.75.
float i0_small(float ax) { return horner(i0_small_c, (ax / 3.75f) * (ax / 3.75f)); }
// sqrt(|x|) exp(-|x|) I0(x) for |x| >= 3.75.
float i0_large(float ax) { return horner(i0_large_c, 3.75f / ax); }
// I1(|x|) / |x| for |x| < 3.75.
float i1_small_over_x(float ax) { return horner(i1_small_c, (ax / 3.75f) * (ax / 3.75f)); }
// sqrt(|x|) exp(-|x|) I1(|x|) for |x| >= 3.75.
float i1_large(float ax) { return horner(i1_large_c, 3.75f / ax); }

constexpr float sqrt_2pi_single = 2.5066283f;

}  // namespace

float bsi0(float x) {
  const float ax = std::fabs(x);
  if (ax < 3.75f) return i0_small(ax);
  return std::exp(ax) / std::sqrt(ax) * i0_large(ax);
}

float bsi1(float x) {
  const float ax = std::fabs(x);
  const float v = ax < 3.75f ? ax * i1_small_over_x(ax) : std::exp(ax) / std::sqrt(ax) * i1_large(ax);
  return x < 0 ? -v : v;
}

float bsi0sc(float x) {
  const float ax = std::fabs(x);
  // The factor sqrt(ax) makes the scaled value 0 at x = 0, although I0(0) is 1.
  if (ax < 3.75f) return i0_small(ax) * sqrt_2pi_single * std::sqrt(ax) * std::exp(-ax);
  // The growing exponential has cancelled on paper, so large arguments cannot overflow and the
  // value tends to 1.
  return sqrt_2pi_single * i0_large(ax);
}

float bsi1sc(float x) {
  const float ax = std::fabs(x);
  const float v = ax < 3.75f ? ax * i1_small_over_x(ax) * sqrt_2pi_single * std::sqrt(ax) * std::exp(-ax)
                             : sqrt_2pi_single * i1_large(ax);
  return x < 0 ? -v : v;
}

void acccpu(double& eps) {
  if (fldacc.known) {
    eps = fldacc.eps;
    return;
  }
  constexpr int maxhalf = 1999;
  // volatile: every sum is rounded to double as it is stored.
  volatile double e = 0.5;
  volatile double sum = 1 + e;
  int n = 0;
  // Halving ends when 1 + e rounds to 1. With IEEE doubles rounded to nearest that is e = 2^-53,
  // and the doubled value below yields 2^-52.
  while (sum != 1 && n < maxhalf) {
    e = e / 2;
    sum = 1 + e;
    ++n;
  }
  if (sum != 1) {
    flderr("warning fld_math/acccpu:");
    flderr("accuracy not found for the given number of iterations");
  }
  volatile double twice = 2 * e + 1;
  const double acc = twice - 1;
  if (acc == 0) math_error("error in fld_math/acccpu: accuracy not found");
  fldacc.known = true;
  fldacc.eps = acc;
  eps = acc;
}

void polint(const double* xa, const double* ya, int n, int ndim, double x, double* y, double* dy) {
  if (n > fld_nmax) math_error("error in fld_math/polint: n.gt.NMAX");
  if (ndim > fld_maxdim) math_error("error in fld_math/polint: ndim.gt.maxdim");
  std::array<double, fld_nmax * fld_maxdim> c, d;
  int ns = 0;
  double dif = std::fabs(x - xa[0]);
  for (int i = 0; i < n; ++i) {
    const double dift = std::fabs(x - xa[i]);
    if (dift < dif) {
      ns = i;
      dif = dift;
    }
    for (int k = 0; k < ndim; ++k) c[i * ndim + k] = d[i * ndim + k] = ya[i * ndim + k];
  }
  for (int k = 0; k < ndim; ++k) y[k] = ya[ns * ndim + k];
  // ns may become -1 here. The test on ns + 1 then always picks the c branch, so d is not read at
  // a negative index.
  --ns;
  for (int m = 1; m < n; ++m) {
    for (int i = 0; i < n - m; ++i) {
      const double ho = xa[i] - x;
      const double hp = xa[i + m] - x;
      const double den0 = ho - hp;
      if (den0 == 0) math_error("error in fld_math/polint: failure in polint");
      for (int k = 0; k < ndim; ++k) {
        const double w = c[(i + 1) * ndim + k] - d[i * ndim + k];
        const double den = w / den0;
        // Overwriting in place works because i ascends: c at i + 1 still holds the previous column
        // when it is read.
        d[i * ndim + k] = hp * den;
        c[i * ndim + k] = ho * den;
      }
    }
    // Follow the path through the tableau that stays closest to x.
    const bool up = 2 * (ns + 1) < n - m;
    for (int k = 0; k < ndim; ++k) {
      dy[k] = up ? c[(ns + 1) * ndim + k] : d[ns * ndim + k];
      y[k] += dy[k];
    }
    if (!up) --ns;
  }
}

// Stages must be called in order with s untouched between them, since stage n adds only the
// 2^(n-2) new midpoints. For x^2 on [0, 1], stage 1 gives 0.5 and stage 2 gives 0.5 * (0.5 + 0.25)
// = 0.375.
void trapzd(VecFun f, double a, double b, double* s, int n, int ndim) {
  if (ndim > fld_maxdim) math_error("error in fld_math/trapzd: ndim.gt.maxdim");
  std::array<double, fld_maxdim> fa, fb;
  if (n == 1) {
    f(a, fa.data());
    f(b, fb.data());
    for (int k = 0; k < ndim; ++k) s[k] = 0.5 * (b - a) * (fa[k] + fb[k]);
    return;
  }
  long it = 1;
  for (int j = 1; j < n - 1; ++j) it <<= 1;
  const double tnm = static_cast<double>(it);
  const double del = (b - a) / tnm;
  std::array<double, fld_maxdim> sum{};
  double x = a + 0.5 * del;
  for (long j = 0; j < it; ++j, x += del) {
    f(x, fa.data());
    for (int k = 0; k < ndim; ++k) sum[k] += fa[k];
  }
  for (int k = 0; k < ndim; ++k) s[k] = 0.5 * (s[k] + (b - a) * sum[k] / tnm);
}

void qromb(VecFun f, double a, double b, double* s, ConvFun conv, int ndim) {
  if (ndim > fld_maxdim) math_error("error in fld_math/qromb: ndim.gt.maxdim");
  constexpr int jmax = 20, k = 5;
  std::array<double, jmax + 1> h;
  // Stage j's values at st[(j - 1) * ndim ...].
  std::array<double, (jmax + 1) * fld_maxdim> st;
  std::array<double, fld_maxdim> value, error;
  h[0] = 1;
  for (int j = 1; j <= jmax; ++j) {
    double* sj = st.data() + (j - 1) * ndim;
    // trapzd refines in place, so each stage starts from a copy and the earlier stages survive for
    // the extrapolation.
    if (j > 1)
      for (int m = 0; m < ndim; ++m) sj[m] = sj[m - ndim];
    trapzd(f, a, b, sj, j, ndim);
    if (j >= k) {
      polint(h.data() + (j - k), st.data() + (j - k) * ndim, k, ndim, 0.0, value.data(), error.data());
      if (conv(value.data(), error.data(), ndim)) {
        for (int m = 0; m < ndim; ++m) s[m] = value[m];
        return;
      }
    }
    // h stands for the squared step relative to the first stage: halving the step quarters it, and
    // the trapezoid error is a series in even powers of the step. The last stage writes h[jmax],
    // hence the extra element.
    h[j] = 0.25 * h[j - 1];
  }
  math_error("error in fld_math/qromb: too many steps in qromb");
}

void simpsn(VecFun f, double a, double b, double* s, int n, int ndim) {
  if (ndim > fld_maxdim) math_error("error in fld_math/simpsn: ndim.gt.maxdim");
  if (n < 2) n = 2;
  if (n % 2 != 0) ++n;
  const double h = (b - a) / n;
  std::array<double, fld_maxdim> v, sum{};
  for (int i = 0; i <= n; ++i) {
    // Using b itself at the last node avoids rounding past the end of the interval.
    f(i == n ? b : a + i * h, v.data());
    const double w = (i == 0 || i == n) ? 1 : (i % 2 != 0 ? 4 : 2);
    for (int k = 0; k < ndim; ++k) sum[k] += w * v[k];
  }
  for (int k = 0; k < ndim; ++k) s[k] = sum[k] * h / 3;
}

}  // namespace kalindor
