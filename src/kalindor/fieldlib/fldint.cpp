// GCC 12 reports std::sort of the few integration intervals as reading past
// their array: the inlined library sort's threshold of 16 elements, which it
// never reaches on 5, is a known false positive of the library code.
#pragma GCC diagnostic ignored "-Warray-bounds"
#include "kalindor/core/explog.h"
#include "kalindor/fieldlib/fldint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "fortio/format.h"
#include "kalindor/fieldlib/fldbunch.h"
#include "kalindor/fieldlib/fldconv.h"
#include "kalindor/fieldlib/fldeval.h"
#include "kalindor/fieldlib/fldlib.h"

namespace kalindor {
namespace {

// The points of the table (descending in s) and the integrand cache.
struct Fldpnt {
  fortio::FixedArray<double, 1, fld_maxpnt> s{};
  double cache_s = 0;
  Fld15 cache_q{};
  Vec3 rho{};      // offset of r from the tangent line at the projection
  Vec3 kperp{};    // curvature at the projection across the tangent
  Vec3 p_proj{};   // path point at the projection
  double s_p = 0, d_p = 0;
  // The expanded integrand: sum of A_k u^k / h0^3 (k = 0..2) and C_k u^k / h0
  // (k = 0, 1) with h0 = sqrt(u^2 + d^2), u = s - s_p, d = |rho|, for the
  // line density expanded at the retarded time t - d/c of the projection.
  Fld15 a0{}, a1{}, a2{}, c0{}, c1{};
  double d = 0;
  // The same terms' singular parts to add in closed form: all of them
  // without "extract", else only the difference between the retarded and
  // the observation-time expansion (the transverse kernel gives the rest).
  Fld15 sa0{}, ssum{};
  // Within the near interval the line density's departure from B0 + ls u,
  // c u^2, on each side of the projection (coefficient 10 is their mean),
  // and the extent of each side.
  double near_c[2] = {0, 0}, near_w[2] = {0, 0};
};
KALINDOR_BLOCK(Fldpnt, fldpnt)

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

[[noreturn]] void overflow(const char* what, const char* counts, int n) {
  flderr(what);
  flderr(std::string(counts) + fortio::list(n, fld_maxpnt));
  fldstp();
}

// The integrand at s with the separation delta from the observation point.
void integrand(double s, const Vec3& delta, const Path11& rec, double beta_s, Fld15& Q) {
  const auto& f = fldcom;
  const double h = std::sqrt(dot(delta, delta) + 1e-300);
  const Vec3 ts{rec[5], rec[6], rec[7]}, ks{rec[8], rec[9], rec[10]};
  const double gs = rec[1];
  double lam = 0, dlam = 0;
  lamfun(s, f.ev_t - h / clight, lam, dlam);
  const double br = lam + h * dlam / clight;
  // 1 - beta_s beta_p and beta_p - beta_s, by the 1/gamma^2 series when both
  // are fast, where the direct forms would cancel.
  double one_m, dbeta;
  const double bp = f.ev_beta;
  if (gs >= 20 && f.ev_gamma >= 20) {
    const double b = 1 / (gs * gs), l = f.ev_gam2i;
    one_m = (b - l) * (b - l) / 8 + (b + l) / 2;
    dbeta = (b * b - l * l) / 8 + (b - l) / 2;
  } else {
    one_m = 1 - beta_s * bp;
    dbeta = bp - beta_s;
  }
  const double h3 = h * h * h;
  const Vec3 txd = cross(ts, delta);
  Vec3 tdiff;
  for (int i = 0; i < 3; ++i) tdiff[i] = f.ev_tp[i] - ts[i];
  const Vec3 e1 = cross(tdiff, txd);
  for (int i = 0; i < 3; ++i) {
    const double cb = beta_s * br * txd[i] / h3;
    double e = beta_s * bp * br * e1[i] / h3;
    if (!f.zi_nogamma2) e += one_m * br * delta[i] / h3;
    if (!f.zi_notalman) e -= bp * beta_s * lam * ks[i] / h;
    e += dbeta * dlam * ts[i] / (clight * h);
    Q[i] = e;
    Q[3 + i] = cb;
    Q[7 + i] = beta_s * lam * ts[i] / (clight * h);
    Q[11 + i] = beta_s * dlam * ts[i] / (clight * h);
  }
  Q[6] = lam / h;
  Q[10] = dlam / h;
  const Vec3 tr = cross(f.ev_tp, fldpnt.rho);
  Q[14] = tr[0] * Q[3] + tr[1] * Q[4] + tr[2] * Q[5];
}

}  // namespace

namespace {

// The terms of the expanded integrand for the expanded line density B0 (its
// value at the projection, retarded), B0t (its time derivative), ls and lts
// (their derivatives along s).  Only terms that are singular at the
// projection, or odd around it, are kept; the rest is left to the point table.
struct Terms {
  Fld15 a0{}, a1{}, a2{}, c0{}, c1{};
};
Terms expanded_terms(double B0, double B0t, double ls, double lts) {
  const auto& f = fldcom;
  const auto& w = fldpnt;
  const Vec3& tp = f.ev_tp;
  const Vec3& rho = w.rho;
  const Vec3& k = w.kperp;
  const double b = f.ev_beta, bb = b * b, c = clight;
  // 1 - beta_s beta_p at the projection, by the integrand's own rule.
  const double one_m = f.ev_gamma >= 20 ? f.ev_gam2i : 1 - bb;
  const Vec3 txr = cross(tp, rho), kxr = cross(k, rho), kxt = cross(k, tp);
  const Vec3 k_txr = cross(k, txr), k_kxr = cross(k, kxr);
  const Vec3 tr = cross(tp, rho);
  Terms T;
  for (int i = 0; i < 3; ++i) {
    // cB = beta B_r (T_s x Delta) / h^3 with T_s = t_p + kappa u, Delta =
    // rho - t_p u - kappa u^2 / 2, B_r = B0 + ls u.
    T.a0[3 + i] = b * B0 * txr[i];
    T.a1[3 + i] = b * (ls * txr[i] + B0 * kxr[i]);
    T.a2[3 + i] = b * (ls * kxr[i] - B0 * kxt[i] / 2);
    // E: beta^2 B_r ((t_p - T_s) x (T_s x Delta)) / h^3.
    T.a1[i] = -bb * B0 * k_txr[i];
    T.a2[i] = -bb * (ls * k_txr[i] + B0 * k_kxr[i]);
    if (!f.zi_nogamma2) {
      // (1 - beta_s beta_p) B_r Delta / h^3.
      T.a0[i] += one_m * B0 * rho[i];
      T.a1[i] += one_m * (ls * rho[i] - B0 * tp[i]);
      T.a2[i] += one_m * (-ls * tp[i] - B0 * k[i] / 2);
    }
    if (!f.zi_notalman) {
      // - beta^2 lambda kappa / h.
      T.c0[i] = -bb * B0 * k[i];
      T.c1[i] = -bb * ls * k[i];
    }
    // Vector potential beta lambda T_s / (c h) and its time derivative.
    T.c0[7 + i] = b * B0 * tp[i] / c;
    T.c1[7 + i] = b * (ls * tp[i] + B0 * k[i]) / c;
    T.c0[11 + i] = b * B0t * tp[i] / c;
    T.c1[11 + i] = b * (lts * tp[i] + B0t * k[i]) / c;
  }
  T.c0[6] = B0;
  T.c1[6] = ls;
  T.c0[10] = B0t;
  T.c1[10] = lts;
  for (Fld15* q : {&T.a0, &T.a1, &T.a2}) (*q)[14] = tr[0] * (*q)[3] + tr[1] * (*q)[4] + tr[2] * (*q)[5];
  return T;
}

}  // namespace

void fldexp(double t, const Vec3& r, double gamma_p, const Vec3& t_p, double sigmat, double xnsigt,
            double relacc) {
  auto& f = fldcom;
  auto& w = fldpnt;
  f.ev_t = t;
  f.ev_r = r;
  f.ev_tp = t_p;
  f.ev_gamma = gamma_p;
  f.ev_gam2i = 1 / (gamma_p * gamma_p);
  f.ev_beta = std::sqrt(1 - f.ev_gam2i);
  f.ev_betac = f.ev_beta * clight;
  f.ev_sigmat = sigmat;
  f.ev_tcut = xnsigt * sigmat;
  f.ev_miss = true;
  double s1 = 0, s2 = 0;
  f12get(s1, s2);
  Path11 rec;
  double beta_p = 0;
  fldprg(w.s_p, w.d_p, rec, beta_p);
  Vec3 p{rec[2], rec[3], rec[4]};
  w.p_proj = p;
  f.exp_s = w.s_p;
  f.exp_d = w.d_p;
  f.ev_eps = 1e-16 * std::max({std::sqrt(dot(r, r)), std::sqrt(dot(p, p)), w.d_p, std::fabs(w.s_p)});
  // The separation r - p(s) to second order in u = s - s_p: rho - t_p u -
  // kappa_perp u^2 / 2.
  Vec3 d;
  for (int i = 0; i < 3; ++i) d[i] = r[i] - p[i];
  const double along = dot(t_p, d);
  const Vec3 k{rec[8], rec[9], rec[10]};
  const double kt = dot(k, t_p);
  // The expansion is centred on the foot of r on the tangent, s_p + along:
  // the minimiser leaves s_p off by its tolerance, which close to the path
  // can exceed the distance itself, and the expansion must sit on the
  // integrand's singular point.
  w.s_p += along;
  for (int i = 0; i < 3; ++i) w.p_proj[i] = p[i] + t_p[i] * along;
  for (int i = 0; i < 3; ++i) {
    w.rho[i] = d[i] - t_p[i] * along;
    w.kperp[i] = k[i] - t_p[i] * kt;
    f.coef(27 + i) = w.rho[i];
    f.coef(24 + i) = w.kperp[i];
    f.coef(21 + i) = t_p[i];
    f.coef(30 + i) = -t_p[i];
    f.coef(33 + i) = -w.kperp[i] / 2;
  }
  const Vec3 txr = cross(t_p, w.rho), kxr = cross(w.kperp, w.rho), kxt = cross(w.kperp, t_p);
  for (int i = 0; i < 3; ++i) {
    f.coef(36 + i) = txr[i];
    f.coef(39 + i) = kxr[i];
    f.coef(42 + i) = kxt[i];
  }
  w.d = std::sqrt(dot(w.rho, w.rho));
  w.d_p = w.d;
  f.exp_s = w.s_p;
  f.exp_d = w.d_p;
  f.exp_inside = s1 < w.s_p && w.s_p < s2;
  // The near interval: within it the integrand is too sharp for the point
  // table, and the field comes from the expansion in closed form alone.
  const double near = std::fmin(0.046415888336127795, explog::cbrt(relacc)) * f.ev_betac * sigmat + f.ev_eps / 1e-6;
  f.exp_near = false;
  f.exp_na = f.exp_nb = w.s_p;
  if (w.d_p < near) {
    const double half = std::sqrt(near * near - w.d_p * w.d_p);
    f.exp_na = w.s_p - half;
    f.exp_nb = w.s_p + half;
    // Only around a projection between the limits, where the expansion
    // stands in for the cut-out piece.
    f.exp_near = f.exp_inside && f.exp_na < s2 && f.exp_nb > s1;
  }
  f.exp_s1 = f.exp_s2 = w.s_p;
  for (Fld15* q : {&w.a0, &w.a1, &w.a2, &w.c0, &w.c1, &w.sa0, &w.ssum}) q->fill(0);
  for (int i = 2; i <= 16; ++i) f.coef(i) = 0;
  f.coef(17) = 1;  // reference length of the logarithms, 1 m
  // The observation-time expansion the transverse kernels read (negated).
  double o0 = 0, o1 = 0, o2 = 0, o3 = 0, od0 = 0, od1 = 0, od2 = 0;
  const auto observation_time = [&] {
    lamder(w.s_p, t, o0, o1, o2, o3, od0, od1, od2);
    f.coef(11) = -o0;
    f.coef(12) = -o1;
    f.coef(13) = -od0;
    f.coef(14) = -o2;
    f.coef(15) = -o3;
    f.coef(16) = -od1;
  };
  f.exp_profile = false;
  if (!f.exp_inside) {
    // Without the projection between the limits the retarded density there
    // is zero: no expansion, and the thin line's field comes whole from the
    // point table.  Beside a sub-bunch wider than it is long (farther than
    // about 5 sigma_long from its line, within its transverse size) the
    // profile still shapes the field: the kernels then add their departure
    // from the thin line for the density passing the observer now.
    if (f.zi_extract && w.d_p > 0 && w.d_p < fzreach(relacc)) {
      observation_time();
      f.exp_profile = true;
    }
    return;
  }
  observation_time();
  // The line density at the retarded time of the projection; at the
  // retarded time t - h/c of a source u off the projection, lambda + h
  // lambda'/c is B0 = lambda + d lambda'/c to second order in h - d.
  const double delta = w.d_p / clight;
  double l0 = 0, l1 = 0, l2 = 0, l3 = 0, d0 = 0, d1 = 0, d2 = 0;
  lamder(w.s_p, t - delta, l0, l1, l2, l3, d0, d1, d2);
  f.coef(2) = l0;
  f.coef(3) = l1;
  f.coef(4) = l2;
  f.coef(5) = l3;
  f.coef(6) = d0;
  f.coef(7) = d1;
  const double B0 = l0 + l1 * delta, B0t = l1 + l2 * delta;
  const double X = std::fmax((w.s_p - s1) / 10, f.ev_betac * xnsigt * sigmat);
  f.exp_s1 = std::fmin(std::fmax(s1, w.s_p - X), s2);
  f.exp_s2 = s2;
  const Terms T = expanded_terms(B0, B0t, d0, d1);
  w.a0 = T.a0;
  w.a1 = T.a1;
  w.a2 = T.a2;
  w.c0 = T.c0;
  w.c1 = T.c1;
  // The singular parts: the 2/d^2 of the 1/h^3 term and the 2 ln(1/d) of
  // the u^2/h^3 and 1/h terms.
  Terms S = T;
  if (f.zi_extract) {
    // The kernel supplies these parts for the observation-time density;
    // here only the difference from the retarded one.  Close to the path
    // B0 - lambda(t) is -lambda'' (d/c)^2 / 2, whose direct form would be
    // round-off.
    double dB = B0 - o0, dBt = B0t - o1;
    if (w.d_p <= 0.01 * f.ev_betac * sigmat) {
      dB = -o2 * delta * delta / 2;
      dBt = -o3 * delta * delta / 2;
    }
    S = expanded_terms(dB, dBt, d0 - od0, d1 - od1);
    // Quantity 15 has no kernel part: its singular part comes whole.
    S.a0[14] = T.a0[14];
    S.a2[14] = T.a2[14];
  }
  w.sa0 = S.a0;
  for (int m = 0; m < 15; ++m) w.ssum[m] = S.a2[m] + S.c0[m];
  w.near_c[0] = w.near_c[1] = w.near_w[0] = w.near_w[1] = 0;
  if (f.exp_near) {
    // The density the integrand sees at both ends of the near interval,
    // against its linear expansion: the curvature of the density there,
    // which has a kink at the projection and so is taken side by side.
    w.near_w[0] = w.s_p - std::fmax(f.exp_na, f.exp_s1);
    w.near_w[1] = std::fmin(f.exp_nb, f.exp_s2) - w.s_p;
    for (int side = 0; side < 2; ++side) {
      const double u = side == 0 ? -w.near_w[0] : w.near_w[1];
      if (u == 0) continue;
      Path11 end;
      double beta_e = 0;
      pthget(w.s_p + u, 31, end, beta_e);
      Vec3 de;
      for (int i = 0; i < 3; ++i) de[i] = r[i] - end[2 + i];
      const double h = std::sqrt(dot(de, de) + 1e-300);
      double lam = 0, dlam = 0;
      lamfun(w.s_p + u, t - h / clight, lam, dlam);
      w.near_c[side] = (lam + h * dlam / clight - B0 - d0 * u) / (u * u);
    }
    f.coef(10) = 0.5 * (w.near_c[0] + w.near_c[1]);
  }
}

void expinf(bool& inside, double& s1x, double& s2x, bool& near, double& a, double& b) {
  const auto& f = fldcom;
  inside = f.exp_inside;
  s1x = f.exp_s1;
  s2x = f.exp_s2;
  near = f.exp_near;
  a = f.exp_na;
  b = f.exp_nb;
}

void fldsng(Fld15& R) {
  auto& f = fldcom;
  const auto& w = fldpnt;
  f.coef(17) = 1;
  if (!f.exp_inside) return;
  // Closed-form integrals over u from a to b at distance d of 1/h^3, u/h^3,
  // u^2/h^3, 1/h and u/h, h = sqrt(u^2 + d^2), a < 0 < b; written without
  // the differences that cancel as d goes to 0, their singular parts 2/d^2
  // and 2 ln(1/d) taken apart.
  const double a = f.exp_s1 - w.s_p, b = f.exp_s2 - w.s_p, d = w.d;
  const double v = std::sqrt(a * a + d * d), wb = std::sqrt(b * b + d * d);
  const double G = explog::log((v - a) * (b + wb));
  const double j0 = 1 / ((a - v) * v) - 1 / ((b + wb) * wb);
  const double j1 = 1 / v - 1 / wb;
  const double j2 = a / v - b / wb + G;
  const double k0 = G, k1 = wb - v;
  const double inv_d2 = 2 / ((d + 1e-100) * (d + 1e-100));
  const double log_d = 2 * explog::log(1 / (d + 1e-300));
  for (int m = 0; m < 15; ++m) {
    double q = w.a0[m] * j0 + w.a1[m] * j1 + w.a2[m] * j2 + w.c0[m] * k0 + w.c1[m] * k1;
    if (w.sa0[m] != 0) q += w.sa0[m] * inv_d2;
    if (w.ssum[m] != 0) q += w.ssum[m] * log_d;
    R[static_cast<std::size_t>(m)] += q;
  }
  if (!f.exp_near) return;
  // The density's curvature over the near interval, c u^2 on each side:
  // integrals from 0 to the side's extent x d of u^2/h^3, u^3/h^3 and
  // u^2/h.
  const Vec3& tp = f.ev_tp;
  const Vec3 txr = cross(tp, w.rho);
  const double bp = f.ev_beta, one_m = f.ev_gamma >= 20 ? f.ev_gam2i : 1 - bp * bp;
  const double dd = d + 1e-100;
  for (int side = 0; side < 2; ++side) {
    const double ext = w.near_w[side], c = w.near_c[side];
    if (ext <= 0 || c == 0) continue;
    const double x = ext / dd, E = std::sqrt(x * x + 1), he = std::sqrt(ext * ext + d * d);
    const double i2 = 1e20 * d <= ext ? explog::log(2 * ext / dd) - 1 : explog::log(x + E) - x / E;
    const double i3 = (side == 0 ? -1 : 1) * (he + d * d / he - 2 * d);
    const double j2 = (ext * he - d * d * explog::log((ext + he) / dd)) / 2;
    double cb[3];
    for (int i = 0; i < 3; ++i) {
      double e = 0;
      if (!f.zi_nogamma2) e += one_m * c * (w.rho[i] * i2 - tp[i] * i3);
      if (!f.zi_notalman) e -= bp * bp * c * w.kperp[i] * j2;
      R[static_cast<std::size_t>(i)] += e;
      cb[i] = bp * c * txr[i] * i2;
      R[static_cast<std::size_t>(3 + i)] += cb[i];
    }
    R[6] += c * j2;
    R[14] += txr[0] * cb[0] + txr[1] * cb[1] + txr[2] * cb[2];
  }
}

double fldin0(double s, Fld15& Q) {
  const auto& f = fldcom;
  Path11 rec;
  double beta_s = 0;
  pthget(s, 31, rec, beta_s);
  Vec3 delta;
  for (int i = 0; i < 3; ++i) delta[i] = f.ev_r[i] - rec[2 + i];
  integrand(s, delta, rec, beta_s, Q);
  return Q[14];
}

double fldint(double s, Fld15& Q) {
  const auto& f = fldcom;
  const auto& w = fldpnt;
  Path11 rec;
  double beta_s = 0;
  pthget(s, 31, rec, beta_s);
  const double u = s - w.s_p;
  Vec3 delta;
  if (f.ev_eps > 1e-6 * std::sqrt(u * u + w.d_p * w.d_p)) {
    // So close to the projection that the path record's difference would
    // be round-off: the expansion of the separation.
    for (int i = 0; i < 3; ++i) delta[i] = w.rho[i] - f.ev_tp[i] * u - w.kperp[i] * u * u / 2;
  } else {
    for (int i = 0; i < 3; ++i) delta[i] = f.ev_r[i] - rec[2 + i];
  }
  integrand(s, delta, rec, beta_s, Q);
  if (f.exp_inside && s >= f.exp_s1 && s <= f.exp_s2) {
    // Less the expanded integrand, whose integral fldsng adds in closed form.
    const double h2 = u * u + w.d * w.d + 1e-300, h = std::sqrt(h2), ih = 1 / h, ih3 = ih / h2;
    for (int m = 0; m < 15; ++m)
      Q[m] -= (w.a0[m] + u * (w.a1[m] + u * w.a2[m])) * ih3 + (w.c0[m] + u * w.c1[m]) * ih;
  }
  return Q[14];
}

double fldinc(double s, Fld15& Q) {
  auto& f = fldcom;
  auto& w = fldpnt;
  if (!f.ev_miss && s == w.cache_s) {
    Q = w.cache_q;
    return Q[14];
  }
  f.ev_miss = false;
  fldint(s, Q);
  w.cache_s = s;
  w.cache_q = Q;
  return Q[14];
}

void retcnd(double s, double t, const Vec3& r, double& R, double& k2, double& f, double& df) {
  Path11 rec;
  double beta = 0;
  pthget(s, 15, rec, beta);
  Vec3 d;
  for (int i = 0; i < 3; ++i) d[i] = r[i] - rec[2 + i];
  R = std::sqrt(dot(d, d) + 1e-300);
  k2 = rec[8] * rec[8] + rec[9] * rec[9] + rec[10] * rec[10];
  f = t - R / clight - rec[0];
  df = (-1 / beta + (d[0] * rec[5] + d[1] * rec[6] + d[2] * rec[7]) / R) / clight;
}

void pnttab(double t, const Vec3& r) {
  auto& f = fldcom;
  auto& w = fldpnt;
  if (!f.pnt_flag.allocated()) f.pnt_flag.allocate(fortio::Bounds{1, fld_maxpnt});
  f.pnt_count = 0;
  double s1 = 0, s2 = 0;
  f12get(s1, s2);
  if (s2 <= s1) return;
  // The intervals to integrate, ascending: [s1, s2] without the expanded
  // range and the near interval.
  std::array<std::array<double, 2>, 5> iv{};
  int niv = 1;
  iv[0] = {s1, s2};
  const auto cut = [&](double lo, double hi) {
    std::array<std::array<double, 2>, 5> out{};
    int n = 0;
    for (int i = 0; i < niv; ++i) {
      const double a = iv[i][0], b = iv[i][1];
      if (hi <= a || lo >= b) {
        out[n++] = iv[i];
        continue;
      }
      if (lo > a) out[n++] = {a, lo};
      if (hi < b) out[n++] = {hi, b};
    }
    niv = n;
    iv = out;
    std::sort(iv.begin(), iv.begin() + niv, [](const auto& x, const auto& y) { return x[0] < y[0]; });
  };
  bool inside = false, near = false;
  double s1x = 0, s2x = 0, na = 0, nb = 0;
  expinf(inside, s1x, s2x, near, na, nb);
  // The integrand less its expansion jumps at the ends of the expanded
  // range: each end becomes a point, with a gap of 1e-14 of its magnitude.
  if (inside) {
    for (const double x : {s1x, s2x}) {
      const double e = std::fmax(1e-14 * std::fabs(x), 1e-300);
      cut(x - e, x + e);
    }
  }
  if (near) cut(na, nb);
  if (niv == 0) return;
  const double lower = iv[0][0], upper = iv[static_cast<std::size_t>(niv - 1)][1];
  double scale = near ? std::sqrt(w.d_p * w.d_p + (nb - na) * (nb - na) / 4) : w.d_p;
  scale = std::fmax(scale, 1e-300);
  // The binary exponent of the range over the scale, floor(log2), read from
  // the bits: a count that no platform's logarithm may round up.
  const int need = 2 * niv + static_cast<int>(2 * f.xnsigt) + 23 +
                   2 * std::ilogb(std::fmin((upper - lower) / scale + 1, 1e300));
  if (need > 9999) overflow("ipp.ge.maxpnt", "ipp,maxpnt=", need);
  const double dmax = std::fmax((upper - lower) / (fld_maxpnt - need), 4 * f.sstpma);
  const double sigmat = f.sigmat;

  int n = 0;
  const auto add_point = [&](double s, int flag) {
    if (n >= fld_maxpnt) overflow("ipnt.gt.maxpnt", "ipnt,maxpnt=", n + 1);
    w.s(++n) = s;
    if (n > 1) f.pnt_flag(n - 1) = flag;  // the interval from point n - 1 to n
  };
  for (int k = niv - 1; k >= 0; --k) {
    const double lo = iv[static_cast<std::size_t>(k)][0];
    double s = iv[static_cast<std::size_t>(k)][1];
    add_point(s, 0);  // the step from the interval above is a gap
    while (s > lo) {
      double R = 0, k2 = 0, fs = 0, dfs = 0;
      retcnd(s, t, r, R, k2, fs, dfs);
      double trial = lo;
      if (s >= f.slow) trial = std::fmax(trial, s - dmax);
      trial = std::fmax(trial, s >= w.s_p && s > w.s_p ? s - R * R / (2 * (s - w.s_p)) : s - R);
      if (dfs < 0) trial = std::fmax(trial, s + sigmat / dfs);
      double Rt = 0, k2t = 0, ft = 0, dft = 0;
      retcnd(trial, t, r, Rt, k2t, ft, dft);
      for (int it = 0; it < 100 && ft - fs > 1.1 * sigmat; ++it) {
        trial = (trial - s) * sigmat / (ft - fs) + s;
        retcnd(trial, t, r, Rt, k2t, ft, dft);
      }
      // A change between straight and curved parts becomes a short gap.
      bool changed = false;
      if (s > f.slow && trial != s) {
        double a = s, ka = k2;
        const int steps = std::max(1, static_cast<int>(std::ceil((s - trial) / f.sstpma)));
        // A change stands only at a point of the reference path: the scan
        // visits the sub-steps around those between trial and s (a sub-step
        // on either side against rounding), so that the shortest element of
        // the lattice does not set the work.  A path of a test's own is
        // scanned whole.
        int window[knots_max][2];
        int nwin = 0;
        {
          double knots[knots_max];
          int nk = 0;
          const double span = s - trial;
          if (!pthknt(trial - span / steps, s + span / steps, knots, nk)) {
            window[nwin][0] = 1;
            window[nwin++][1] = steps;
          }
          for (int i = 0; i < nk; ++i) {
            const double at = std::floor((s - knots[i]) / span * steps) + 1;
            const int j1 = static_cast<int>(std::fmax(1, std::fmin(steps, at - 1)));
            const int j2 = static_cast<int>(std::fmax(1, std::fmin(steps, at + 1)));
            if (nwin > 0 && j1 <= window[nwin - 1][1] + 1)
              window[nwin - 1][1] = std::max(window[nwin - 1][1], j2);
            else {
              window[nwin][0] = j1;
              window[nwin++][1] = j2;
            }
          }
        }
        for (int iw = 0; iw < nwin && !changed; ++iw) {
          if (window[iw][0] > 1) {
            // The scan resumes at the point before the window.
            a = s - (window[iw][0] - 1) * (s - trial) / steps;
            double Ra = 0, fa = 0, dfa = 0;
            retcnd(a, t, r, Ra, ka, fa, dfa);
          }
          for (int j = window[iw][0]; j <= window[iw][1] && !changed; ++j) {
            const double b = j == steps ? trial : s - j * (s - trial) / steps;
            double Rb = 0, kb = 0, fb = 0, dfb = 0;
            retcnd(b, t, r, Rb, kb, fb, dfb);
            if ((ka == 0) != (kb == 0)) {
              double hi = a, lo2 = b, khi = ka, Rhi = 0, Rlo = Rb, dummy = 0;
              retcnd(hi, t, r, Rhi, khi, dummy, dummy);
              while (hi - lo2 > std::fmax(f.rintmi, f.relacc * std::fmin(Rhi, Rlo))) {
                const double m = 0.5 * (hi + lo2);
                double Rm = 0, km = 0, fm = 0, dfm = 0;
                retcnd(m, t, r, Rm, km, fm, dfm);
                if ((km == 0) == (khi == 0)) {
                  hi = m;
                  Rhi = Rm;
                } else {
                  lo2 = m;
                  Rlo = Rm;
                }
              }
              if (hi < s) add_point(hi, 1);
              add_point(lo2, 0);
              s = lo2;
              changed = true;
            }
            a = b;
            ka = kb;
          }
        }
      }
      if (!changed) {
        add_point(trial, 1);
        s = trial;
      }
    }
  }
  f.pnt_count = n;
}

namespace {

constexpr double boole_w[5] = {7.0 / 90, 32.0 / 90, 12.0 / 90, 32.0 / 90, 7.0 / 90};
constexpr double error_w[5] = {1.0 / 180, -4.0 / 180, 6.0 / 180, -4.0 / 180, 1.0 / 180};

// Boole's rule over [a, b] on the five values v, and its difference from
// Simpson's rule on the same points.
void boole(double width, const Fld15 (&v)[5], int n, double* value, double* error) {
  for (int m = 0; m < n; ++m) {
    value[m] = 0;
    error[m] = 0;
    for (int k = 0; k <= 4; ++k) {
      value[m] += boole_w[k] * width * v[k][static_cast<std::size_t>(m)];
      error[m] += error_w[k] * width * v[k][static_cast<std::size_t>(m)];
    }
  }
}

// The scales of the error measure.
struct Fldnrm {
  double field = 1, potential = 1, q15 = 1;
};
KALINDOR_BLOCK(Fldnrm, fldnrm)

}  // namespace

double intnrm(double x, const double* values) {
  const auto& f = fldcom;
  const auto& s = fldnrm;
  if (std::fabs(x) <= f.rintmi) return 0;
  const double e = std::sqrt(values[0] * values[0] + values[1] * values[1] + values[2] * values[2]);
  return std::max({e / s.field, std::fabs(values[6]) / s.potential, std::fabs(values[14]) / s.q15}) / f.relacc;
}

void intspc(double a, double b, double (*fn)(double, Fld15&), int n, double* values, IntNorm err, double* total,
            double* errsum) {
  if (n > 20) {
    flderr("error in intspc: idim.gt.maxdim");
    flderr("idim,maxdim=" + fortio::list(n, 20));
    fldstp();
  }
  for (int m = 0; m < n; ++m) total[m] = errsum[m] = 0;
  struct Piece {
    double a, b;
    int depth;
  };
  Piece stack[64];
  int top = 0;
  stack[top++] = {a, b, 0};
  Fld15 v[5];
  double val[20], er[20];
  while (top > 0) {
    const Piece p = stack[--top];
    const double w = p.b - p.a;
    for (int k = 0; k <= 4; ++k) fn(k == 4 ? p.b : p.a + 0.25 * k * w, v[k]);
    boole(w, v, n, val, er);
    if (p.depth < 10 && err(w, er) > w / (b - a)) {
      stack[top++] = {p.a + 0.5 * w, p.b, p.depth + 1};
      stack[top++] = {p.a, p.a + 0.5 * w, p.depth + 1};
      continue;
    }
    for (int m = 0; m < n; ++m) {
      total[m] += val[m];
      errsum[m] += er[m];
    }
  }
  for (int m = 0; m < n; ++m) values[m] = total[m];
}

void fldsum(Fld15& R) {
  auto& f = fldcom;
  const auto& w = fldpnt;
  if (!f.pnt_table.allocated()) f.pnt_table.allocate(fortio::Bounds{1, fld_maxpnt}, fortio::Bounds{1, 30});
  f.int_total.fill(0);
  f.int_error.fill(0);
  Fld15 v[5];
  double val[15], er[15];
  // From the lowest interval upwards, so that each shares its lower end with
  // the upper end of the one before it.
  int used = 0;
  for (int i = f.pnt_count - 1; i >= 1; --i) {
    if (f.pnt_flag(i) == 0) continue;
    const double a = w.s(i + 1), width = w.s(i) - a;
    for (int k = 0; k <= 4; ++k) fldinc(k == 4 ? w.s(i) : a + 0.25 * k * width, v[k]);
    boole(width, v, 15, val, er);
    for (int m = 0; m < 15; ++m) {
      f.pnt_table(i, m + 1) = val[m];
      f.pnt_table(i, m + 16) = er[m];
      f.int_total[static_cast<std::size_t>(m)] += val[m];
      f.int_error[static_cast<std::size_t>(m)] += er[m];
    }
    ++used;
  }
  // Intervals whose error is not small against the average contribution
  // are integrated anew, adaptively.
  if (used > 0) {
    auto& s = fldnrm;
    const auto& t = f.int_total;
    s.field = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]) / used + 1e-300;
    s.potential = std::fabs(t[6]) / used + 1e-300;
    s.q15 = std::fabs(t[14]) / used + 1e-300;
    double total[15], errsum[15], values[15];
    for (int i = f.pnt_count - 1; i >= 1; --i) {
      if (f.pnt_flag(i) == 0) continue;
      const double a = w.s(i + 1), b = w.s(i);
      for (int m = 0; m < 15; ++m) er[m] = f.pnt_table(i, m + 16);
      if (intnrm(b - a, er) < 1) continue;
      intspc(a, b, fldinc, 15, values, intnrm, total, errsum);
      for (int m = 0; m < 15; ++m) {
        f.int_total[static_cast<std::size_t>(m)] += total[m] - f.pnt_table(i, m + 1);
        f.int_error[static_cast<std::size_t>(m)] += errsum[m] - f.pnt_table(i, m + 16);
        f.pnt_table(i, m + 1) = total[m];
        f.pnt_table(i, m + 16) = errsum[m];
      }
    }
  }
  for (int m = 0; m < 15; ++m) R[static_cast<std::size_t>(m)] += f.int_total[static_cast<std::size_t>(m)];
}

}  // namespace kalindor
