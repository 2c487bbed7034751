#include "kalindor/forces/projected.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "kalindor/comm/comm.h"
#include "kalindor/core/constants.h"
#include "kalindor/core/explog.h"
#include "kalindor/core/invtrig.h"
#include "kalindor/core/state.h"
#include "kalindor/core/trig.h"
#include "kalindor/forces/numerics.h"

namespace kalindor {

// Scratch records of the kernel: the coarse grid of csr3, one image charge of
// csr2 and the spline scratch of csrint; sized once for the largest grid.
struct Prjwrk {
  std::vector<double> coarse = std::vector<double>(prjrec_length(narcsr_kernel + 4));
  std::vector<double> image = std::vector<double>(prjrec_length(narcsr_kernel + 4));
  std::vector<double> scratch = std::vector<double>(narcsr_kernel + 4);
};
KALINDOR_BLOCK(Prjwrk, prjwrk)

namespace {


// The walk back along the path: the current point's path coordinate s
// relative to the observation point, its position p in the bending plane
// (first axis along the path at the observation point) and the path
// direction tau there.
struct Walk {
  double s = 0;
  double p1 = 0, p2 = 0;
  double t1 = 1, t2 = 0;
};

// The fixed data of one kernel computation and the spreading of quadrature
// weights onto its grid.
struct Kernel {
  double* k = nullptr;  // kernel values, k[0] is point 1
  int nf = 0;
  double sigma = 0, beta = 0, ig2 = 0, v = 0;  // ig2 = 1/gamma^2, v the vertical offset
  double yfirst = 0, ylast = 0, dy = 0;
  double lo = 0, hi = 0, step = 0;  // window of present offsets, quadrature step in offset

  // Kernel point k (offset y_k) receives -wgt sigma u exp(-u^2/2), u = (y0 - y_k)/sigma,
  // where |u| is within about 5.
  void spread(double wgt, double y0) const {
    if (nf == 1) {
      const double u = (y0 - yfirst) / sigma;
      k[0] += -wgt * sigma * u * explog::exp(-0.5 * u * u);
      return;
    }
    const double u0 = (y0 - yfirst + dy) / sigma, df = -dy / sigma;
    // Integer parts taken after clamping, so that far points index nothing.
    auto ipart = [this](double x) {
      if (x > nf + 1.0) return nf + 1;
      if (x < -1.0) return -1;
      return static_cast<int>(x);
    };
    int k1, k2;
    if (df > 0) {
      k1 = std::max(1, ipart((-5 - u0) / df));
      k2 = std::min(nf, ipart((5 - u0) / df) + 1);
    } else {
      k1 = std::max(1, ipart((5 - u0) / df));
      k2 = std::min(nf, ipart((-5 - u0) / df) + 1);
    }
    const double a = -wgt * sigma;
    for (int j = k1; j <= k2; ++j) {
      const double u = u0 + j * df;
      k[j - 1] += a * u * explog::exp(-0.5 * u * u);
    }
  }

  // The field terms of a source point: per unit path length F and per unit
  // of the logarithmic variable G; f the retardation factor.
  void terms(double s, double p1, double p2, double t1, double t2, double& F, double& G, double& f) const {
    const double r = std::sqrt(p1 * p1 + p2 * p2 + v * v);
    if (r <= 1e-100) {
      F = G = 0;
      f = 1;
      return;
    }
    const double e = -(p1 * t1 + p2 * t2) / r;
    f = 1 - beta * e;
    const double ys = beta * r + s;
    const double A = v > 0 ? f * ig2 / std::sqrt(v * v * ig2 + ys * ys) : -f * ig2 / ys;
    const double B = beta * (p1 / r + e - beta * (1 - t1)) - ig2;
    F = B / r + A;
    G = r * A + B;
  }

  // Simpson weights carried from one quadrature interval to the next: the
  // end point's share waits for the next interval's start.
  struct Carry {
    double w = 0;
    bool any = false;
  };
  // One interval [a, b] with midpoint m of length d in the integration
  // variable: the start gets the carried weight plus ga d/6, the midpoint
  // 4 gm d/6, and gb d/6 is carried.
  void simpson(Carry& c, double ga, double ya, double gm, double ym, double gb, double d) const {
    spread(c.w + ga * d / 6, ya);
    spread(4 * gm * d / 6, ym);
    c.w = gb * d / 6;
    c.any = true;
  }

  // Straight segment of length len ending at the walk's point (semi-infinite
  // when len < 0); returns whether the walk goes on.
  bool drift(Walk& w, double len) const {
    const double se = w.s, pe1 = w.p1, pe2 = w.p2, t1 = w.t1, t2 = w.t2;
    bool more = false;
    double ys = 0;
    if (len >= 0) {
      w.s = se - len;
      w.p1 = pe1 - len * t1;
      w.p2 = pe2 - len * t2;
      ys = beta * std::sqrt(w.p1 * w.p1 + w.p2 * w.p2 + v * v) + w.s;
      more = ys > lo;
      if (ys >= hi) return more;
    }
    const double pt = pe1 * t1 + pe2 * t2;
    const double b2 = (pe1 * pe1 + pe2 * pe2 - pt * pt) + v * v;
    if (b2 <= 0) return more;
    const double sp = se - pt;
    const double g2 = 1 / ig2, beta2 = beta * beta;
    auto yof = [&](double s1) { return s1 + beta * std::sqrt((s1 - sp) * (s1 - sp) + b2); };
    auto sof = [&](double y) {
      return g2 * ((y - beta2 * sp) - beta * std::sqrt((y - sp) * (y - sp) + b2 * ig2));
    };
    auto psi = [&](double x) {
      const double r = std::sqrt(x * x + b2);
      return x >= 0 ? explog::log(x + r) : explog::log(b2 / (r - x));
    };
    auto gval = [&](double s1) {
      double F, G, f;
      terms(s1, pe1 + (s1 - se) * t1, pe2 + (s1 - se) * t2, t1, t2, F, G, f);
      return G;
    };
    const double ya = len >= 0 ? std::max(lo, ys) : lo;
    const double yb = std::min(hi, yof(se));
    if (!(ya < yb)) return more;
    const int n = static_cast<int>((yb - ya) / step) + 1;
    const double dyq = (yb - ya) / n;
    Carry c;
    double sa = sof(ya);
    double psia = psi(sa - sp), ga = gval(sa), yaa = yof(sa);
    // One Simpson interval in psi from the current start to s1.
    auto interval = [&](double s1) {
      const double psib = psi(s1 - sp);
      const double psim = 0.5 * (psia + psib);
      const double xm = 0.5 * (explog::exp(psim) - b2 * explog::exp(-psim));
      const double sm = sp + xm;
      const double gb = gval(s1);
      simpson(c, ga, yaa, gval(sm), yof(sm), gb, psib - psia);
      sa = s1;
      psia = psib;
      ga = gb;
      yaa = yof(s1);
    };
    for (int k = 1; k <= n; ++k) {
      const double sb = k == n ? sof(yb) : sof(ya + k * dyq);
      // Near the observation point the step in s is halved once.
      const double q1 = pe1 + (sb - se) * t1, q2 = pe2 + (sb - se) * t2;
      const double dist = std::sqrt(q1 * q1 + q2 * q2 + v * v);
      if (dist < sb - sa) interval(sa + 0.5 * (sb - sa));
      interval(sb);
    }
    spread(c.w, yaa);
    return more;
  }

  // Bisection for y(s) = target on [a, b] (y increasing) to a width below
  // 0.01 sigma: the midpoint of the last interval.
  template <class Y>
  double bisect(Y&& y, double a, double b, double target) const {
    while (b - a >= 0.01 * sigma) {
      const double m = 0.5 * (a + b);
      if (y(m) < target)
        a = m;
      else
        b = m;
    }
    return 0.5 * (a + b);
  }

  // The arc of radius r and length len that holds the observation point, the
  // charge in the plane.
  bool bend_obs(Walk& w, double r, double len) const {
    const double s0 = -len;
    const double sh = trig::sin(s0 / (2 * r));
    w.s = s0;
    w.p1 = r * trig::sin(s0 / r);
    w.p2 = -2 * r * sh * sh;
    w.t1 = trig::cos(len / r);
    w.t2 = trig::sin(len / r);
    auto y = [&](double s) { return s + beta * std::fabs(2 * r * trig::sin(s / (2 * r))); };
    const double y0 = y(s0);
    const bool more = y0 > lo;
    if (y0 >= hi) return more;
    const double shi = hi >= 0 ? 0.0 : bisect(y, s0, 0.0, hi);
    const double slo = y0 > lo ? s0 : bisect(y, s0, shi + 0.01 * sigma, lo);
    if (!(slo < shi)) return more;
    const double r2 = r * r;
    const double c3lo = slo * slo * slo, c3hi = shi * shi * shi;
    const int n = static_cast<int>(((c3hi - c3lo) / (24 * r2)) / step) + 1;
    const double g = 4 * r2 * ig2, h = 12 * r2 * ig2, b2r = beta * beta / r;
    auto integrand = [&](double s) { return b2r * trig::sin(s / (2 * r)) * (1 - g / (s * s + h)); };
    Carry c;
    double sa = slo, ia = integrand(sa);
    for (int k = 1; k <= n; ++k) {
      const double sb = k == n ? shi : -explog::cbrt(std::fabs(c3lo + k * (c3hi - c3lo) / n));
      const double sm = 0.5 * (sa + sb);
      const double ib = integrand(sb);
      simpson(c, ia, y(sa), integrand(sm), y(sm), ib, sb - sa);
      sa = sb;
      ia = ib;
    }
    spread(c.w, y(sa));
    return more;
  }

  // Any other arc, of radius r and length len, ending at the walk's point.
  bool bend(Walk& w, double r, double len) const {
    const double se = w.s, pe1 = w.p1, pe2 = w.p2, te1 = w.t1, te2 = w.t2;
    const double the = trig::atan2(te2, te1);
    auto pos = [&](double s1, double& p1, double& p2) {
      const double a = (s1 - se) / r;
      const double h = trig::sin(0.5 * a);
      const double q = 2 * h * h, sa = trig::sin(a);
      p1 = pe1 + r * (te2 * q + te1 * sa);
      p2 = pe2 + r * (-te1 * q + te2 * sa);
    };
    auto y = [&](double s1) {
      double p1, p2;
      pos(s1, p1, p2);
      return s1 + beta * std::sqrt(p1 * p1 + p2 * p2 + v * v);
    };
    auto field = [&](double s1, double& F, double& f) {
      double p1, p2, G;
      pos(s1, p1, p2);
      const double th = the - (s1 - se) / r;
      terms(s1, p1, p2, trig::cos(th), trig::sin(th), F, G, f);
    };
    const double sstart = se - len;
    w.s = sstart;
    pos(sstart, w.p1, w.p2);
    w.t1 = trig::cos(the + len / r);
    w.t2 = trig::sin(the + len / r);
    const double ystart = y(sstart);
    const bool more = ystart > lo;
    if (ystart >= hi) return more;
    const double sup = y(se) <= hi ? se : bisect(y, sstart, se, hi);
    const double slo = ystart > lo ? sstart : bisect(y, sstart, std::min(se, sup + 0.01 * sigma), lo);
    if (!(slo < sup)) return more;
    const double dsmax = explog::pow(24 * r * r * step, 0.33333333);
    Carry c;
    double sa = slo, Fa, fa;
    field(sa, Fa, fa);
    double ya = y(sa);
    while (sa < sup) {
      double ds = std::min(step / fa, dsmax);
      if (sa + ds > sup) ds = sup - sa;
      double yb = y(sa + ds);
      if (yb - ya > 1.1 * step) {
        ds *= step / (yb - ya);
        yb = y(sa + ds);
      }
      const double sb = sa + ds;
      const double sm = sa + 0.5 * ds;
      double Fm, fm, Fb, fb;
      field(sm, Fm, fm);
      field(sb, Fb, fb);
      simpson(c, Fa, ya, Fm, y(sm), Fb, ds);
      sa = sb;
      Fa = Fb;
      fa = fb;
      ya = yb;
      if (ds <= 0) break;
    }
    spread(c.w, ya);
    return more;
  }
};

}  // namespace

void csrker(const fortio::Array<double, 2>& path, int m, double* rec, int nf) {
  double* r = rec - 1;  // r[slot]
  const double sigma = r[1], gamma = r[2], sobs = r[3];
  Kernel K;
  K.k = r + 10;
  K.nf = nf;
  K.sigma = sigma;
  K.ig2 = 1 / (gamma * gamma);
  K.beta = std::sqrt(1 - K.ig2);
  K.v = r[8];
  K.yfirst = r[4];
  K.ylast = r[5];
  K.dy = nf > 1 ? (r[5] - r[4]) / (nf - 1) : 0;
  K.lo = r[4] - 5 * sigma;
  K.hi = r[5] + 5 * sigma;
  K.step = 0.2 * sigma;
  r[6] = 1;
  r[7] = 0;
  r[9] = 0;
  for (int j = 0; j < nf; ++j) K.k[j] = 0;
  const int nseg = m + 1;
  auto S = [&path](int j) { return path(1, j); };
  auto R = [&path](int j) { return path(2, j); };
  if (nseg == 1 || sobs <= S(1)) return;
  int i = nseg;
  for (int j = 1; j < nseg; ++j)
    if (S(j) < sobs && sobs <= S(j + 1)) {
      i = j;
      break;
    }
  Walk w;
  bool more;
  const double len = sobs - S(i);
  if (R(i) == 0) {
    w.s = S(i) - sobs;
    w.p1 = w.s;
    w.p2 = 0;
    w.t1 = 1;
    w.t2 = 0;
    more = K.beta * std::sqrt(w.p1 * w.p1 + K.v * K.v) + w.s > K.lo;
  } else if (K.v == 0) {
    more = K.bend_obs(w, R(i), len);
  } else {
    more = K.bend(w, R(i), len);
  }
  for (int j = i - 1; j >= 1 && more; --j) {
    const double l = S(j + 1) - S(j);
    more = R(j) != 0 ? K.bend(w, R(j), l) : K.drift(w, l);
  }
  // The semi-infinite straight line before the first entry.
  if (more) K.drift(w, -1);
  const double scale = 1 / (sigma * sigma * sigma * 2.7890000902742743e-10);
  for (int j = 0; j < nf; ++j) K.k[j] *= scale;
}

void csr2(const fortio::Array<double, 2>& path, int m, double* rec, int nf) {
  double* r = rec - 1;
  const double d = r[8], dmax = r[9];
  r[8] = 0;
  csrker(path, m, rec, nf);
  if (d > 0 && dmax > 0 && d < dmax) {
    double* img = prjwrk.image.data();
    const int nimg = static_cast<int>(std::lround(dmax / d));
    for (int i = 1; i <= nimg; ++i) {
      for (int j = 0; j < 9; ++j) img[j] = rec[j];
      img[7] = i * d;
      csrker(path, m, img, nf);
      const double f = 2 * (i % 2 ? -1.0 : 1.0) * trig::cos(0.5 * pi * i * d / dmax);
      for (int j = 0; j < nf; ++j) rec[9 + j] += f * img[9 + j];
    }
  }
  r[8] = d;
}

void csr3(const fortio::Array<double, 2>& path, int m, double* rec, int nf) {
  double* r = rec - 1;
  if (r[6] == 1) return;
  if (nf > 10) {
    const double f = (r[5] - r[4]) / (nf - 1), g = 0.2 * r[1];
    if (std::fabs(f) < g) {
      const double hd = (r[5] - r[4]) / g;
      const int h = hd > 2.0 * narcsr_kernel ? 2 * narcsr_kernel : static_cast<int>(hd);
      if (h + 2 > narcsr_kernel) {
        std::printf(" warning from csr3: nnt.gt.narcsr\n using csr2\n nnt  = %d\n narcsr= %d\n narcsr in force1_params\n",
                    h + 2, narcsr_kernel);
        std::fflush(stdout);
      } else if (h + 4 < nf) {
        const double l = (r[5] - r[4]) / (h + 1);
        const int nnt = h + 4;
        double* c = prjwrk.coarse.data();
        for (int j = 0; j < 9; ++j) c[j] = rec[j];
        c[3] = r[4] - l;
        c[4] = r[5] + l;
        c[5] = 0;
        csr2(path, m, c, nnt);
        splini(c + 9, c + 9 + nnt, prjwrk.scratch.data(), nnt);
        for (int j = 1; j <= nf; ++j) splval(c + 9, c + 9 + nnt, nnt, (j - 1) * f / l + 2, rec[8 + j]);
        r[6] = 1;
        r[7] = 0;
        r[9] = 0;
        return;
      }
    }
  }
  csr2(path, m, rec, nf);
}

void csrint(const fortio::Array<double, 2>& path, int m, double* rec, int nf, double y, double& value) {
  double* r = rec - 1;
  if (r[6] != 1) csr3(path, m, rec, nf);
  if (r[7] != 1) {
    splini(rec + 9, rec + 9 + nf, prjwrk.scratch.data(), nf);
    r[7] = 1;
  }
  splval(rec + 9, rec + 9 + nf, nf, (nf - 1) * (y - r[4]) / (r[5] - r[4]) + 1, value);
}

void prjver(std::string& record, int index, int& count) {
  count = 1;
  record.clear();
  if (index == 1)
    record = older_release() ? "rel1_projected           17.03.05" : "rel1_projected           02.10.12";
  record.resize(80, ' ');
}

}  // namespace kalindor
