#include "kalindor/fieldlib/fldconv.h"

#include <algorithm>
#include <cmath>

#include "kalindor/core/constants.h"
#include "kalindor/core/explog.h"
#include "kalindor/core/invtrig.h"
#include "kalindor/fieldlib/fldeval.h"
#include "kalindor/fieldlib/fldlib.h"

namespace kalindor {

namespace {

constexpr double euler_gamma = 0.5772156649015329;
constexpr double sqrt2 = 1.4142135623730951;
constexpr double inv_sqrt_2pi = 0.3989422804014327;

[[noreturn]] void conv_error(std::string_view text, std::string_view name) {
  flderr(text);
  flderr(name);
  fldstp();
}

bool named(std::string_view name, std::string_view key) { return name.substr(0, key.size()) == key; }

void derived_sizes() {
  auto& f = fldcom;
  f.zgreat = f.sigmaz > f.sigmar;
  f.sigmin = std::min(f.sigmaz, f.sigmar);
  f.sigdif = std::sqrt(std::fabs(f.sigmaz * f.sigmaz - f.sigmar * f.sigmar));
}

// The exponential integral E1(z), z > 0: its power series up to z = 1, the
// continued fraction beyond, each to the last bit of a double.
double expint1(double z) {
  if (z <= 1) {
    double sum = 0, term = 1;
    for (int k = 1; k < 100; ++k) {
      term *= -z / k;
      const double add = term / k;
      sum += add;
      if (std::fabs(add) < 1e-18 * std::fabs(sum)) break;
    }
    return -euler_gamma - explog::log(z) - sum;
  }
  // E1(z) = exp(-z) / (z + 1 - 1/(z + 3 - 4/(z + 5 - ...))), modified Lentz.
  constexpr double tiny = 1e-300;
  double b = z + 1, c = 1 / tiny, d = 1 / b, h = d;
  for (int i = 1; i < 1000; ++i) {
    const double an = -static_cast<double>(i) * i;
    b += 2;
    d = 1 / (an * d + b);
    c = b + an / c;
    const double del = c * d;
    h *= del;
    if (std::fabs(del - 1) < 1e-17) break;
  }
  return h * explog::exp(-z);
}

// fzaux3(x) / r^2 at r = x sigma, exact also where r^2 underflows.
double aux3_over_r2(double x, double r, double sigma) {
  if (x <= 1e-4) return 0.5 / (sigma * sigma);
  return fzaux3(x) / (r * r);
}

double norm(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The expansion values of the observation point.
struct Expansion {
  double la, lb, lc, gamma, a;
  Vec3 rho, tp, kp;
  bool nogamma2, notalman;
};
Expansion expansion() {
  Expansion e;
  expget(e.la, e.lb, e.lc, e.gamma, e.a, e.rho, e.tp, e.kp, e.nogamma2, e.notalman);
  return e;
}

// The three radial factors of a kernel: the transverse factor (rho / r^2 for
// the thin line), the logarithm of the potential terms, and the logarithm
// times rho of the curvature cross products.
struct Factors {
  Vec3 trans{};
  double pot = 0;
  Vec3 logrho{};
};

// The 15 quantities of a line charge with the given radial factors.
void assemble(const Expansion& e, const Factors& k, Fld15& Q) {
  const double beta = std::sqrt(1 - 1 / (e.gamma * e.gamma));
  const double g = k.pot;
  Vec3 P;
  for (int i = 0; i < 3; ++i) P[i] = e.la * e.kp[i] + e.lc * e.tp[i];
  Q[6] = 2 * e.la * g;
  Q[10] = 2 * e.lb * g;
  const double va = 2 * beta / clight * e.la * g, vb = 2 * beta / clight * e.lb * g;
  const Vec3 kx = cross(e.kp, k.logrho), tt = cross(e.tp, k.trans), kt = cross(e.kp, e.tp);
  const Vec3 kpx = cross(e.kp, cross(P, k.logrho));
  const double b2 = beta * beta, g2 = 2 / (e.gamma * e.gamma);
  for (int i = 0; i < 3; ++i) {
    Q[7 + i] = va * e.tp[i];
    Q[11 + i] = vb * e.tp[i];
    Q[3 + i] = 2 * beta * (e.lc * kx[i] - e.la * tt[i] - e.la * g * kt[i] / 2);
    double E = -2 * b2 * kpx[i];
    if (!e.nogamma2) E -= g2 * (e.la * k.trans[i] + g * (e.la * e.kp[i] / 2 + e.lc * e.tp[i]));
    if (!e.notalman) E -= 2 * b2 * e.la * g * e.kp[i];
    Q[i] = E;
  }
  Q[14] = 0;
}

// Factors of the round Gaussian of rms sigma at the offset rho.
Factors round_factors(const Vec3& rho, double sigma, double a) {
  const double r = norm(rho) + 1e-200;
  const double x = r / sigma;
  const double t3 = aux3_over_r2(x, r, sigma);
  const double lg = explog::log(r / a);
  Factors k;
  k.pot = lg + fzaux2(x);
  const double l1 = lg + fzaux1(x);
  for (int i = 0; i < 3; ++i) {
    k.trans[i] = t3 * rho[i];
    k.logrho[i] = l1 * rho[i];
  }
  return k;
}

// (t - atan t) c and (t^3/3 - t + atan t) c^3 at t = d / c, by their series
// where |t| is small and the direct forms would cancel.
double c_s1(double d, double c) {
  const double t = d / c;
  if (std::fabs(t) >= 0.1) return d - c * trig::atan(t);
  const double t2 = t * t;
  double sum = 0, p = t * t2, sgn = 1;
  for (int k = 3; k <= 23; k += 2, p *= t2, sgn = -sgn) sum += sgn * p / k;
  return c * sum;
}
double c3_s3(double d, double c) {
  const double t = d / c;
  if (std::fabs(t) >= 0.1) return d * d * d / 3 - c * c * d + c * c * c * trig::atan(t);
  const double t2 = t * t;
  double sum = 0, p = 1, sgn = 1;
  for (int k = 5; k <= 25; k += 2, p *= t2, sgn = -sgn) sum += sgn * p / k;
  // c^3 t^5 = d^5 / c^2
  return d * d * d * d * d / (c * c) * sum;
}

// Antiderivatives in d, at fixed c, of F and of d F for the four integrands
// F = c/e, d/e, c ln(e/a^2), d ln(e/a^2) (e = c^2 + d^2, la = ln a).
struct Prim {
  double p0[4], p1[4];
};
Prim primitives(double d, double c, double la) {
  const double e = c * c + d * d;
  const double L = explog::log(e);
  const double at = trig::atan(d / c);
  const double s1 = c_s1(d, c);
  Prim p;
  p.p0[0] = at;
  p.p1[0] = 0.5 * c * L;
  p.p0[1] = 0.5 * L;
  p.p1[1] = s1;
  p.p0[2] = c * (d * L - 2 * s1 - 2 * la * d);
  p.p1[2] = c * (0.5 * (e * L - e) - la * d * d);
  p.p0[3] = 0.5 * (e * L - e) - la * d * d;
  p.p1[3] = d * d * d / 3 * L - 2.0 / 3.0 * c3_s3(d, c) - 2.0 / 3.0 * la * d * d * d;
  return p;
}

}  // namespace

void fcoini(std::string_view name, double value) {
  auto& f = fldcom;
  if (named(name, "method")) {
    f.method = static_cast<int>(std::lround(value));
  } else if (named(name, "sigmaz")) {
    f.sigmaz = value;
  } else if (named(name, "sigmar")) {
    f.sigmar = value;
  } else if (named(name, "ex")) {
    f.ex = value;
    return;
  } else if (named(name, "ey")) {
    f.ey = value;
    return;
  } else if (named(name, "ez")) {
    f.ez = value;
    return;
  } else {
    conv_error("error in fld_conv/fcoini: unknown action", name);
  }
  if (f.method == 3) derived_sizes();
}

void fcoget(std::string_view name, double& value) {
  const auto& f = fldcom;
  if (named(name, "method"))
    value = f.method;
  else if (named(name, "sigmaz"))
    value = f.sigmaz;
  else if (named(name, "sigmar"))
    value = f.sigmar;
  else if (named(name, "ex"))
    value = f.ex;
  else if (named(name, "ey"))
    value = f.ey;
  else if (named(name, "ez"))
    value = f.ez;
  else
    conv_error("error in fld_conv/fcoget: unknown action", name);
}

void fzSP(Fld15& Q) {
  switch (fldcom.method) {
    case 0: fzSP0(Q); return;
    case 1: fzSP1(Q); return;
    case 2: fzSP2(Q); return;
    case 3: fzSP3(Q); return;
    default:
      flderr("error in fld_conv/fzSP: unknown method");
      fldstp();
  }
}

double fzreach(double relacc) {
  const auto& f = fldcom;
  const double tol = std::sqrt(std::fmax(relacc, 1e-16));
  switch (f.method) {
    case 1: return f.sigmaz / tol;
    case 2: return 6 * f.sigmaz;
    case 3:
      if (f.sigdif <= 0.1 * f.sigmin) return 6 * f.sigmaz;
      return std::fmax(6 * f.sigmin + 5 * f.sigdif, f.sigdif / tol);
    default: return 0;
  }
}

void fzSP0(Fld15& Q) {
  const Expansion e = expansion();
  const double r = norm(e.rho);
  Factors k;
  k.pot = explog::log(r / e.a);
  for (int i = 0; i < 3; ++i) {
    k.trans[i] = e.rho[i] / (r * r);
    k.logrho[i] = k.pot * e.rho[i];
  }
  assemble(e, k, Q);
}

void fzSP2(Fld15& Q) {
  const Expansion e = expansion();
  assemble(e, round_factors(e.rho, fldcom.sigmaz, e.a), Q);
}

void fzSP3(Fld15& Q) {
  const auto& f = fldcom;
  const Expansion e = expansion();
  const double sig = f.sigmin, sm = f.sigdif;
  if (sm <= 0.1 * sig) {
    assemble(e, round_factors(e.rho, f.sigmaz, e.a), Q);
    return;
  }
  // Smearing direction: vertical when sigmaz is the larger size, else
  // horizontal across the tangent.
  Vec3 dir{0, 0, 1};
  if (!f.zgreat) {
    const double th = explog::hypot(e.tp[0], e.tp[1]);
    dir = th > 0 ? Vec3{-e.tp[1] / th, e.tp[0] / th, 0} : Vec3{1, 0, 0};
  }
  // Nodes 0.2 sm apart over +-5 sm, and 0.2 min(sig, sm) apart within 10 sig
  // of the offset u0 where the smearing line passes the observation point.
  const double u0 = dot(e.rho, dir);
  const double lo = -5 * sm, hi = 5 * sm;
  const double coarse = 0.2 * sm, fine = sig > 0 ? 0.2 * std::min(sig, sm) : coarse;
  const double wlo = std::max(lo, u0 - 10 * sig), whi = std::min(hi, u0 + 10 * sig);
  // Outside the window the nodes keep to the grid lo + k coarse, so that a
  // window in the middle leaves the coarse nodes symmetric about it.
  auto next = [&](double u) {
    if (u >= wlo && u < whi) return std::min(u + fine, whi);
    double v = lo + (std::floor((u - lo) / coarse + 1e-9) + 1) * coarse;
    if (u < wlo && v > wlo) v = wlo;
    return std::min(v, hi);
  };
  Factors sum;
  double wsum = 0;
  double prev = lo, u = lo;
  while (true) {
    const double nxt = u < hi ? next(u) : u;
    const double w = explog::exp(-u * u / (2 * sm * sm)) * 0.5 * (nxt - prev);
    Vec3 ru;
    for (int i = 0; i < 3; ++i) ru[i] = e.rho[i] - u * dir[i];
    const Factors k = round_factors(ru, sig, e.a);
    for (int i = 0; i < 3; ++i) {
      sum.trans[i] += w * k.trans[i];
      sum.logrho[i] += w * k.logrho[i];
    }
    sum.pot += w * k.pot;
    wsum += w;
    if (u >= hi) break;
    prev = u;
    u = nxt;
  }
  for (int i = 0; i < 3; ++i) {
    sum.trans[i] /= wsum;
    sum.logrho[i] /= wsum;
  }
  sum.pot /= wsum;
  assemble(e, sum, Q);
}

void fzSP1(Fld15& Q) {
  auto& f = fldcom;
  const Expansion e = expansion();
  Vec3 ep{f.ex, f.ey, f.ez};
  const double along = dot(ep, e.tp);
  for (int i = 0; i < 3; ++i) ep[i] -= along * e.tp[i];
  const double len = norm(ep);
  if (len == 0) {
    flderr("error in fld_z_in/fzSP1: ee-vect = e0-vect");
    fldstp();
  }
  Vec3 u, perp;
  for (int i = 0; i < 3; ++i) u[i] = ep[i] / len;
  f.cnv_h = dot(u, e.rho);
  for (int i = 0; i < 3; ++i) perp[i] = e.rho[i] - f.cnv_h * u[i];
  f.cnv_q = norm(perp) + 1e-100;
  double i1, i2, i3, i4;
  fzcnv1(i1, i2, i3, i4);
  Factors k;
  k.pot = explog::log(norm(e.rho) / e.a);
  for (int i = 0; i < 3; ++i) {
    const double eq = perp[i] / f.cnv_q;
    k.trans[i] = i1 * eq + i2 * u[i];
    k.logrho[i] = 0.5 * (i3 * eq + i4 * u[i]);
  }
  assemble(e, k, Q);
}

double fzaux1(double x) {
  if (x <= 0) return 0;
  if (x <= 0.001) return explog::log(sqrt2 / x) + 0.211392167549234;
  if (x <= 6) {
    const double z = 0.5 * x * x;
    return 0.5 * expint1(z) - explog::expm1(-z) / (x * x);
  }
  return 1 / (x * x);
}

double fzaux2(double x) {
  if (x <= 0) return 0;
  if (x <= 0.001) return explog::log(sqrt2 / x) - 0.288607832450766;
  if (x <= 6) return 0.5 * expint1(0.5 * x * x);
  return 0;
}

double fzaux3(double x) {
  if (x <= 0) return 0;
  if (x <= 1e-4) return 0.5 * x * x;
  if (x <= 6) return -explog::expm1(-0.5 * x * x);
  return 1;
}

double gaupdf(double x) { return explog::exp(-0.5 * x * x) * inv_sqrt_2pi; }

void fzint1(double x, double* values) {
  const auto& f = fldcom;
  const double a = f.coef(17);
  const double c = f.cnv_q, d = f.cnv_h - x;
  const double e = c * c + d * d;
  const double lg = explog::log(e / (a * a));
  const double w = f.sigmaz > 0 ? gaupdf(x / f.sigmaz) / f.sigmaz : 1;
  values[0] = w * c / e;
  values[1] = w * d / e;
  values[2] = w * c * lg;
  values[3] = w * d * lg;
}

void fzcnv1(double& i1, double& i2, double& i3, double& i4) {
  const auto& f = fldcom;
  const double sig = f.sigmaz;
  const double c = f.cnv_q, h = f.cnv_h;
  if (sig <= 0) {
    double v[4];
    fzint1(0, v);
    i1 = v[0], i2 = v[1], i3 = v[2], i4 = v[3];
    return;
  }
  const double la = explog::log(f.coef(17));
  constexpr int pieces = 100;
  const double dx = 10 * sig / pieces;
  double sum[4] = {0, 0, 0, 0};
  double x0 = -5 * sig;
  double w0 = explog::exp(-0.5 * 25) / (sig * sqrt_2pi);
  Prim p0 = primitives(h - x0, c, la);
  for (int j = 1; j <= pieces; ++j) {
    const double x1 = j == pieces ? 5 * sig : -5 * sig + j * dx;
    const double w1 = explog::exp(-0.5 * (x1 / sig) * (x1 / sig)) / (sig * sqrt_2pi);
    // The weight, linear over the piece, as A + B d in d = h - x.
    const double slope = (w1 - w0) / (x1 - x0);
    const double A = w0 + slope * (h - x0), B = -slope;
    const Prim p1 = primitives(h - x1, c, la);
    for (int k = 0; k < 4; ++k) sum[k] += A * (p0.p0[k] - p1.p0[k]) + B * (p0.p1[k] - p1.p1[k]);
    x0 = x1;
    w0 = w1;
    p0 = p1;
  }
  i1 = sum[0], i2 = sum[1], i3 = sum[2], i4 = sum[3];
}

}  // namespace kalindor
