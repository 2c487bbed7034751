// Brent's derivative-free method for small systems of nonlinear equations,
// and the point location in a curved boundary element that solves the
// element's map for the local coordinates of a point.
#include "vorix/fem/dsnleq.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "vorix/core/act_par.h"
#include "vorix/core/femcavity.h"
#include "vorix/parallel/screen.h"

namespace vorix {
namespace {

// Relative difference step: one unit in the last place above 2^-26, the
// square root of the double-precision machine epsilon.
constexpr double eps_nleq = std::bit_cast<double>(std::uint64_t{0x3E50000000000001});
constexpr double scale_nleq = 10;

// MOPT for n = 1..288: the m that maximises log(m + 1)/(n + 2m + 1).
constexpr std::array<int, 288> mpt = {
    1, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8, 8, 9, 9, 9, 9, 9, 10, 10,
    10, 10, 10, 11, 11, 11, 11, 11, 12, 12, 12, 12, 12, 13, 13, 13, 13, 13, 14, 14, 14, 14, 14, 15,
    15, 15, 15, 15, 15, 16, 16, 16, 16, 16, 16, 17, 17, 17, 17, 17, 18, 18, 18, 18, 18, 18, 19, 19,
    19, 19, 19, 19, 20, 20, 20, 20, 20, 20, 21, 21, 21, 21, 21, 21, 21, 22, 22, 22, 22, 22, 22, 23,
    23, 23, 23, 23, 23, 24, 24, 24, 24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 26, 26, 26, 26, 26, 26,
    26, 27, 27, 27, 27, 27, 27, 28, 28, 28, 28, 28, 28, 28, 29, 29, 29, 29, 29, 29, 29, 30, 30, 30,
    30, 30, 30, 30, 31, 31, 31, 31, 31, 31, 31, 32, 32, 32, 32, 32, 32, 32, 33, 33, 33, 33, 33, 33,
    33, 34, 34, 34, 34, 34, 34, 34, 35, 35, 35, 35, 35, 35, 35, 36, 36, 36, 36, 36, 36, 36, 37, 37,
    37, 37, 37, 37, 37, 37, 38, 38, 38, 38, 38, 38, 38, 39, 39, 39, 39, 39, 39, 39, 40, 40, 40, 40,
    40, 40, 40, 40, 41, 41, 41, 41, 41, 41, 41, 42, 42, 42, 42, 42, 42, 42, 42, 43, 43, 43, 43, 43,
    43, 43, 44, 44, 44, 44, 44, 44, 44, 44, 45, 45, 45, 45, 45, 45, 45, 45, 46, 46, 46, 46, 46, 46,
    46, 47, 47, 47, 47, 47, 47, 47, 47, 48, 48, 48, 48, 48, 48, 48, 48};

// The work storage of one call: basis Q (n x n, column j at q + j n), the
// trial point W, the difference point and the row factors SIGMA.  Up to
// eight unknowns it lives on the stack.
class NleqWork {
 public:
  explicit NleqWork(int n) : n_(n) {
    const std::size_t need = static_cast<std::size_t>(n) * (n + 3);
    if (need > local_.size()) heap_.resize(need);
    base_ = need > local_.size() ? heap_.data() : local_.data();
  }
  double& q(int i, int j) { return base_[(j - 1) * n_ + (i - 1)]; }  // Q(i, j)
  double* w() { return base_ + n_ * n_; }
  double* y() { return base_ + n_ * (n_ + 1); }
  double* sigma() { return base_ + n_ * (n_ + 2); }

 private:
  int n_;
  std::array<double, 8 * 11> local_;
  std::vector<double> heap_;
  double* base_;
};

}  // namespace

int nleq_mopt(int n) {
  if (n <= 1) return 1;
  if (n <= 288) return mpt[n - 1];
  const auto ratio = [n](int m) { return std::log(m + 1.0) / (n + 2 * m + 1); };
  int m = 50;
  while (!(ratio(m) < ratio(m - 1))) ++m;
  return m - 1;
}

void dsnleq(int n, double* x, double* f, double ftol, double xtol, int maxf, int iprt, int& info,
            NleqFunction sub) {
  info = 0;
  if (n < 1 || ftol <= 0 || xtol <= 0) return;
  const int mopt = nleq_mopt(n);
  NleqWork wk(n);
  double* w = wk.w();
  double* y = wk.y();
  double* sigma = wk.sigma();
  int nier6 = -1, nier7 = -1, nier8 = 0;
  double fnorm = 0, difit = 0;
  long calls = 0;
  // One evaluation of equation k at the point p; false when sub asks to stop.
  const auto eval = [&](const double* p, int k) {
    int kk = k;
    sub(n, p, f, kk);
    ++calls;
    if (kk < 0) {
      info = kk;
      return false;
    }
    return true;
  };
  const auto nfev = [&] { return static_cast<int>(calls / n); };
  const auto take = [&] {  // x = W, with the new largest component and correction
    double xnorm = 0;
    difit = 0;
    for (int i = 0; i < n; ++i) {
      xnorm = std::max(xnorm, std::abs(w[i]));
      difit = std::max(difit, std::abs(x[i] - w[i]));
      x[i] = w[i];
    }
    return xnorm;
  };

  double xnorm = 0;
  for (int i = 0; i < n; ++i) xnorm = std::max(xnorm, std::abs(x[i]));
  double delta = xnorm == 0 ? scale_nleq : scale_nleq * xnorm;

  for (;;) {
    if (iprt != 0)
      for (int i = 1; i <= n; ++i) say("(1X,I5,D25.14)", i, x[i - 1]);
    int nsing = n;
    const double fnorm1 = fnorm, difit1 = difit;
    fnorm = 0;
    double h = eps_nleq * xnorm;
    if (h == 0) h = eps_nleq;
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) wk.q(i, j) = i == j ? h : 0;
    for (int i = 0; i < n; ++i) w[i] = x[i];

    for (int k = 1; k <= n; ++k) {
      if (!eval(w, k)) return;
      const double fky = f[k - 1];
      fnorm = std::max(fnorm, std::abs(fky));
      // Row k of the Jacobian in the current basis, by forward differences
      // along the columns k..n.
      double eta = 0;
      for (int j = k; j <= n; ++j) {
        for (int i = 1; i <= n; ++i) y[i - 1] = w[i - 1] + wk.q(i, j);
        if (!eval(y, k)) return;
        sigma[j - 1] = f[k - 1] - fky;
        eta = std::max(eta, std::abs(sigma[j - 1]));
      }
      f[k - 1] = fky;
      if (eta == 0) continue;  // singular row
      --nsing;
      // Householder reflection of the columns k..n that turns the row
      // into its first component.
      double sum = 0;
      for (int j = k; j <= n; ++j) {
        sigma[j - 1] /= eta;
        sum += sigma[j - 1] * sigma[j - 1];
      }
      double sknorm = std::sqrt(sum);
      if (sigma[k - 1] < 0) sknorm = -sknorm;
      sigma[k - 1] += sknorm;
      for (int i = 1; i <= n; ++i) {
        double v = 0;
        for (int j = k; j <= n; ++j) v += sigma[j - 1] * wk.q(i, j);
        for (int j = k; j <= n; ++j) wk.q(i, j) -= (sigma[j - 1] / (sknorm * sigma[k - 1])) * v;
      }
      sigma[k - 1] = sknorm * eta;
      // Partial step along column k, at most delta long.
      double temp = fky / sigma[k - 1];
      if (h * std::abs(temp) > delta) temp = std::copysign(delta / h, temp);
      for (int i = 1; i <= n; ++i) w[i - 1] += temp * wk.q(i, k);
    }

    xnorm = take();
    delta = std::max(delta, scale_nleq * xnorm);

    const bool lcv = fnorm < fnorm1 && difit < difit1 && nsing == 0;
    nier6 = lcv ? 0 : nier6 + 1;
    nier7 = fnorm < fnorm1 || difit < difit1 ? 0 : nier7 + 1;
    nier8 = difit <= eps_nleq * xnorm ? nier8 + 1 : 0;

    if (fnorm <= ftol) info = 1;
    if (difit <= xtol * xnorm && lcv) info = fnorm <= ftol ? 3 : 2;
    if (info != 0) return;

    if (nfev() >= maxf) info = 4;
    if (nsing == n) info = 5;
    if (nier6 == 5) info = 6;
    if (nier7 == 3) info = 7;
    if (nier8 == 4) info = 8;
    if (info != 0) return;

    if (!(lcv && difit <= 0.05 * xnorm)) continue;
    // Refinement sweeps with the basis and row factors of this iteration.
    for (int m = 2; m <= mopt; ++m) {
      const double fnorm_prev = fnorm;
      fnorm = 0;
      bool dropped = false;
      for (int k = 1; k <= n; ++k) {
        if (!eval(w, k)) return;
        const double fky = f[k - 1];
        fnorm = std::max(fnorm, std::abs(fky));
        if (fnorm >= fnorm_prev) {
          fnorm = fnorm_prev;
          dropped = true;
          break;
        }
        for (int i = 1; i <= n; ++i) w[i - 1] += (fky / sigma[k - 1]) * wk.q(i, k);
      }
      if (dropped) break;
      xnorm = take();
      if (fnorm <= ftol) info = 1;
      if (difit <= xtol * xnorm) info = fnorm <= ftol ? 3 : 2;
      if (info == 0 && nfev() >= maxf) info = 4;
      if (info != 0) return;
    }
  }
}

void mapp(int n, const double* x, double* f, int& kk) {
  if (n >= 3 || kk >= 3) return;
  const ActPar& a = act_par;
  const double xi = x[0], eta = x[1], bulge = eta * (1 - xi - eta);
  if (kk == 1)
    f[0] = a.act_r(1) + a.act_a(1, 1) * xi + a.act_a(1, 2) * eta + bulge * (a.act_cb(1) + a.act_cb(2) * eta) -
           a.act_rp;
  else
    f[1] = a.act_z(1) + a.act_a(2, 1) * xi + a.act_a(2, 2) * eta + bulge * (a.act_cb(3) + a.act_cb(4) * eta) -
           a.act_zp;
}

int in_curved(int k, double r, double z, int jf) {
  const Femcavity& fm = femcavity;
  ActPar& a = act_par;
  for (int c = 1; c <= 3; ++c) {
    a.act_r(c) = fm.fit_c_rpos(k, c, jf);
    a.act_z(c) = fm.fit_c_zpos(k, c, jf);
  }
  // The two straight sides 1-2 and 2-3; the chord 3-1 is not a bound, since
  // the curved side may bulge beyond it.
  const double a1 = (a.act_r(1) - r) * (a.act_z(2) - z) - (a.act_r(2) - r) * (a.act_z(1) - z);
  const double a2 = (a.act_r(2) - r) * (a.act_z(3) - z) - (a.act_z(2) - z) * (a.act_r(3) - r);
  const double a3 = (a.act_z(1) - z) * (a.act_r(3) - r) - (a.act_r(1) - r) * (a.act_z(3) - z);
  const double s = a1 + a2 + a3;
  if ((s > 0 && (a1 < 0 || a2 < 0)) || (s < 0 && (a1 > 0 || a2 > 0))) return 0;

  a.act_a(1, 1) = a.act_r(2) - a.act_r(1);
  a.act_a(2, 1) = a.act_z(2) - a.act_z(1);
  a.act_a(1, 2) = a.act_r(3) - a.act_r(1);
  a.act_a(2, 2) = a.act_z(3) - a.act_z(1);
  for (int c = 1; c <= 4; ++c) a.act_cb(c) = fm.curvboun(k, c, jf);
  a.act_rp = r;
  a.act_zp = z;

  constexpr double start = static_cast<double>(0.3333f);  // the centre in single precision
  double x[2] = {start, start}, f[2] = {0, 0};
  int info = 0;
  dsnleq(2, x, f, 1e-06, 1e-06, 200, 0, info, mapp);
  a.xsi = x[0];
  a.eta = x[1];
  const bool solved = info >= 1 && info <= 3;
  return solved && a.eta >= 0 && a.eta < 1 && a.xsi >= 0 && a.xsi <= 1 - a.eta ? 1 : 0;
}

}  // namespace vorix
