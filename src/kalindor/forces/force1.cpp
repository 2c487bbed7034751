#include "kalindor/forces/force1.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "fortio/format.h"
#include "kalindor/core/constants.h"
#include "kalindor/core/explog.h"
#include "kalindor/core/fileio.h"
#include "kalindor/core/latcom.h"
#include "kalindor/core/ptccom.h"
#include "kalindor/core/step_timing.h"
#include "kalindor/core/trig.h"
#include "kalindor/forces/forces.h"
#include "kalindor/forces/numerics.h"
#include "kalindor/forces/sort2.h"
#include "kalindor/forces/testfile.h"
#include "kalindor/motion/arcplace.h"

namespace kalindor {

namespace {

constexpr double e_per_mc = 1.957047868709806e-06;  // 1 / (m_e c^2 in eV)

int nint(double x) { return static_cast<int>(std::lround(x)); }

// The nearest integer, halves away from 0, as nint gives it, without the
// library call (|x| well below 2^31).
inline int nint_exact(double x) {
  const double t = std::trunc(x);
  const double f = x - t;  // exact
  return static_cast<int>(t) + (f >= 0.5 ? 1 : (f <= -0.5 ? -1 : 0));
}

constexpr int dep_cut = 25;    // cells of the deposit either side of the nearest point (5 w / h)
constexpr int dep_terms = 16;  // powers of the distance from the nearest point

}  // namespace

// The path coordinate of particle 1 and the path direction there, from the
// field boundaries next to it.
void reference_position(const fortio::Array<double, 2>& xph, const fortio::Array<int, 2>& iph, double& sref,
                        double& t1, double& t2) {
  const auto& b = latcom.fbd;
  const int nb = latcom.nfb;
  const double qx = xph(1, 1), qy = xph(2, 1);
  int k = std::clamp(iph(1, 1), 1, nb);
  int ahead = 0, behind = 0;
  double d = 0;
  for (;;) {
    d = (b(1, k) - qx) * b(3, k) + (b(2, k) - qy) * b(4, k);
    int next;
    if (d > 0) {
      ahead = k;
      next = k - 1;
    } else {
      behind = k;
      next = k + 1;
    }
    if ((ahead && behind) || next < 1 || next > nb) break;
    k = next;
  }
  // The boundary lines of a bend of more than a quarter turn cross its arc
  // again, so they cannot place particle 1 in it: its region does.
  const int r = iph(1, 1);
  if ((ahead != r || behind != r - 1) && bend_turn(r) > half_pi) {
    ahead = r;
    behind = k = r - 1;
    d = (b(1, k) - qx) * b(3, k) + (b(2, k) - qy) * b(4, k);
  }
  if (ahead == 1) {
    sref = b(7, 1) - d;
    t1 = b(3, 1);
    t2 = b(4, 1);
  } else if (behind == nb) {
    sref = b(7, nb) - d;
    t1 = b(3, nb);
    t2 = b(4, nb);
  } else {
    const double ra = b(8, ahead);
    if (ra != 0) {
      const double ux = b(1, k) - qx, uy = b(2, k) - qy;
      const double cross = ux * b(4, k) - uy * b(3, k);
      // The angle round the bend is expected from boundary k, its entrance
      // or its exit line.
      const double expected = arc_expected(ahead, iph(2, 1), xph(5, 1)) - (k == ahead ? bend_turn(ahead) : 0);
      double alpha = 0, u = 0;
      arc_place(d, cross + ra, ra, expected, alpha, u);
      sref = b(7, k) - ra * alpha;
      const double c = trig::cos(alpha), s = trig::sin(alpha);
      t1 = c * b(3, k) - s * b(4, k);
      t2 = s * b(3, k) + c * b(4, k);
    } else {
      sref = b(7, k) - d;
      t1 = b(3, behind);
      t2 = b(4, behind);
    }
  }
}

void lindep(const fortio::Array<double, 2>& work, int npart, int ng1, double h, double w, int nsam, double* dens) {
  auto& p = prjfrc;
  const double norm = clight / (w * 2.5066282746310002);
  std::fill(dens, dens + nsam, 0.0);
  // The Gaussian exp(-u^2/2), u = h (x - j)/w, of a particle at x = j0 + d
  // seen from grid point j = j0 + k is exp(-a k^2) exp(b d - a d^2) with
  // a = (h/w)^2/2, b = 2 a k; the second factor's power series in d has
  // coefficients c(0) = 1, c(1) = b, (n+1) c(n+1) = b c(n) - 2 a c(n-1).
  // With |d| <= 1/2 and |b| <= 1 sixteen terms leave less than 1e-18 of
  // the value.
  const double hw = h / w, a = 0.5 * hw * hw;
  double* cf = p.spread.data();
  for (int k = -dep_cut; k <= dep_cut; ++k) {
    double* c = cf + (k + dep_cut) * dep_terms;
    const double b = 2 * a * k, g = explog::exp(-a * k * k);
    double cm = 0, cn = 1;
    for (int n = 0; n < dep_terms; ++n) {
      c[n] = g * cn;
      const double next = (b * cn - 2 * a * cm) / (n + 1);
      cm = cn;
      cn = next;
    }
  }
  // Moments per nearest point j0 (row j0 + dep_cut); points whose windows
  // miss the grid hold nothing.
  const int rows = nsam + 2 * dep_cut;
  double* mom = p.moments.data();
  std::fill(mom, mom + static_cast<std::size_t>(rows) * dep_terms, 0.0);
  const double x0 = ng1 * h;
  for (int i = 1; i <= npart; ++i) {
    const double q = work(2, i);
    if (q == 0) continue;  // no field source
    const double x = (work(3, i) - x0) / h + 1;
    const int j0 = nint_exact(x);
    if (j0 < 1 - dep_cut || j0 > nsam + dep_cut) continue;
    const double d = x - j0;
    if (std::fabs(d) > 0.5 - 1e-9) {
      // Within rounding of a half, x - 25 or x + 25 may round onto the
      // other side of it: the direct sum over the particle's own window.
      const int j1 = std::max(1, nint(x - dep_cut)), j2 = std::min(nsam, nint(x + dep_cut));
      const double qa = q * norm;
      for (int j = j1; j <= j2; ++j) {
        const double u = h * (x - j) / w;
        dens[j - 1] += qa * explog::exp(-0.5 * u * u);
      }
      continue;
    }
    // The powers q norm d^n, n = 0..15, by squarings, so that their
    // products do not wait on one another.
    const double d2 = d * d, d4 = d2 * d2, d8 = d4 * d4;
    double pw[dep_terms];
    pw[0] = q * norm;
    pw[1] = pw[0] * d;
    pw[2] = pw[0] * d2;
    pw[3] = pw[1] * d2;
    for (int n = 0; n < 4; ++n) pw[4 + n] = pw[n] * d4;
    for (int n = 0; n < 8; ++n) pw[8 + n] = pw[n] * d8;
    double* m = mom + static_cast<std::size_t>(j0 + dep_cut - 1) * dep_terms;
    for (int n = 0; n < dep_terms; ++n) m[n] += pw[n];
  }
  // Each grid point sums the moments of the 51 points around it, one sum
  // per power, so that the sums do not wait on one another.
  for (int j = 1; j <= nsam; ++j) {
    double acc[dep_terms] = {};
    for (int k = -dep_cut; k <= dep_cut; ++k) {
      const double* m = mom + static_cast<std::size_t>(j - k + dep_cut - 1) * dep_terms;
      const double* c = cf + (k + dep_cut) * dep_terms;
      for (int n = 0; n < dep_terms; ++n) acc[n] += c[n] * m[n];
    }
    double sum = 0;
    for (int n = 0; n < dep_terms; ++n) sum += acc[n];
    dens[j - 1] += sum;
  }
}

void cumdif(const double* cum, int n, int k, double w, double& average) {
  auto half = [w](double a) { return a <= 2 ? w * (a - a * a / 4) : w; };
  const double d = std::min(half((k - 1) / (2 * w)), half((n - k) / (2 * w)));
  auto C = [cum](int i) { return cum[i]; };
  if (d <= 1) {
    average = C(k) - C(k - 1);
    return;
  }
  const int f = static_cast<int>(d);
  const double t = f + 1 - d;
  // The half-width d is at most (k-1)/2 and (n-k)/2, so both means stay
  // within the sorted positions 0..n.
  average = t * (C(k + f) - C(k - 1 - f)) / (2 * f + 1) + (1 - t) * (C(k + f + 1) - C(k - f - 2)) / (2 * f + 3);
}

void smolin(fortio::Array<double, 2>& work, int n, double par1, double par2) {
  if (nint(par1) == 0 || nint(par2) <= 1 || n < 1) return;
  const double w = nint(par2);
  // Only a bunch of equal weights is smoothed, and not one of weight 0: that
  // would move every position onto the first particle's.
  const double last = work(2, n);
  if (last == 0) return;
  for (int i = 1; i <= n; ++i)
    if (work(2, i) != last) return;
  auto& p = prjfrc;
  if (static_cast<int>(p.keys.size()) < n) {
    p.keys.resize(n);
    p.carried.resize(n);
    p.cum.resize(n + 1);
  }
  for (int i = 1; i <= n; ++i) {
    p.keys[i - 1] = work(3, i);
    p.carried[i - 1] = work(2, i);
  }
  sort2(n, p.keys.data(), p.carried.data());
  p.cum[0] = 0;
  for (int k = 1; k <= n; ++k) {
    work(3, k) = p.keys[k - 1];
    work(2, k) = p.carried[k - 1];
    p.cum[k] = p.cum[k - 1] + p.keys[k - 1];
  }
  for (int k = 1; k <= n; ++k) {
    double d1 = 0, d2 = 0;
    cumdif(p.cum.data(), n, k, 0.4 * w, d1);
    cumdif(p.cum.data(), n, k, 0.75 * w, d2);
    work(3, k) = (2.0 / 3.0) * d1 + (1.0 / 3.0) * d2;
  }
}

void force1(fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, fortio::Array<double, 2>& forces,
            int& err) {
  err = 0;
  auto& f = frccom;
  auto& p = prjfrc;
  const int npart = ptccom.npart;
  auto fail = [&](const std::string& text) {
    if (!text.empty()) fimsg(text);
    fimsg("error in force1");
    err = 1;
  };
  const double pref = ptccom.pref;
  if (!(pref > 0)) {
    fail("error in force1: reference momentum not positive, p_ref =" + fortio::list(pref));
    return;
  }
  StepLap clock;
  // 1. Path coordinate and direction of particle 1.
  double sref = 0, t1 = 1, t2 = 0;
  if (latcom.nfb >= 1) reference_position(xph, iph, sref, t1, t2);
  // 2. c*t coordinates (behind particle 1 positive) and weights.
  const double gamma = std::sqrt(pref * pref + 1), beta = pref / gamma;
  const double x1 = xph(1, 1), y1 = xph(2, 1);
  double ctmin = 0, ctmax = 0;
  for (int i = 1; i <= npart; ++i) {
    const double off = i == 1 ? 0.0 : (xph(1, i) - x1) * t1 + (xph(2, i) - y1) * t2;
    const double ct = -off / beta;
    forces(1, i) = ct;
    forces(3, i) = ct;
    forces(2, i) = ptccom.source(i) ? xph(7, i) : 0.0;
    if (i == 1 || ct < ctmin) ctmin = ct;
    if (i == 1 || ct > ctmax) ctmax = ct;
  }
  // 3. Smoothing of the positions.
  smolin(forces, npart, f.par1, f.par2);
  // 4. The grid.
  const double ctsig = f.sigma_long / beta;
  const double w = ctsig * 0.7071067811865476;
  const double h = 0.2 * w;
  // A bunch longer than the grid can hold is refused before its ends are
  // counted in cells (a count beyond the integers has no grid).
  if (!(std::fabs(ctmin - 5 * w) / h < nsamax && std::fabs(ctmax + 5 * w) / h < nsamax))
    return fail("nsam.gt.nsamax");
  const int ng1 = nint((ctmin - 5 * w) / h), ng2 = nint((ctmax + 5 * w) / h);
  ctmin = ng1 * h;
  ctmax = ng2 * h;
  const long long nsam_l = static_cast<long long>(ng2) + 1 - ng1;
  if (nsam_l > nsamax) return fail("nsam.gt.nsamax");
  const int nsam = static_cast<int>(nsam_l);
  clock.lap(StepTiming::positions);
  // 5. Line density: Gaussians of rms w cut at 25 cells (5 w / h).
  double* dens = p.dens.data();
  lindep(forces, npart, ng1, h, w, nsam, dens);
  clock.lap(StepTiming::line_density);
  // 6. The kernel at particle 1's position.  In free space only sources up
  // to 5 w ahead of the observer act on it (their near field); an image at
  // height v between shielding plates acts from sources up to about v ahead,
  // so with images the kernel spans the whole bunch ahead as well.
  const bool images = f.shield > 0 && f.shield_max > 0 && f.shield < f.shield_max;
  const int nf1 = 1 - nsam, nf2 = images ? std::max(nsam - 1, nint(5 * w / h)) : nint(5 * w / h);
  if (static_cast<long long>(nf2) - nf1 > nsamax - 1) return fail("nf2-nf1+1.gt.nsamax");
  const int nf = nf2 - nf1 + 1;
  double* rec = p.rec.data();
  rec[0] = w * beta;
  rec[1] = gamma;
  rec[2] = sref;
  rec[3] = nf1 * h * beta;
  rec[4] = nf2 * h * beta;
  rec[5] = 0;
  rec[6] = 0;
  rec[7] = f.shield;
  rec[8] = f.shield_max;
  csr3(latcom.crv, latcom.nseg - 1, rec, nf);
  const double* kern = rec + 9;  // kern[q - nf1]
  clock.lap(StepTiming::kernel);
  // 7.-11. The combined kernel K over kmin..kmax.
  double* comb = p.comb.data();
  int kmin = nf1, kmax = nf2;
  const int nw = 2 * nsam - 1;  // W(q), q = 1 - nsam .. nsam - 1, at wgrid[q - 1 + nsam]
  if (!f.lwake) {
    for (int q = nf1; q <= nf2; ++q) comb[q - kmin] = (1 - f.par4) * kern[q - nf1];
  } else {
    const double span = (ng2 - ng1) * h;
    const double low = std::max(f.n1wak * f.stpwak - 5 * w, -span);
    const double high = std::min(f.n2wak * f.stpwak + 5 * w, span);
    double sw = f.sigwak < w ? std::sqrt(w * w - f.sigwak * f.sigwak) : 0.0;
    int kg1 = 0, kg2 = 0;
    double* g = p.gauss.data();
    if (sw >= f.stpwak) {
      kg1 = nint(-5 * sw / f.stpwak);
      kg2 = nint(5 * sw / f.stpwak);
      if (kg2 - kg1 >= nsamax) return fail("error in wake convolution: ng2-ng1+1.gt.nsamax");
      for (int k = kg1; k <= kg2; ++k) {
        const double z = k * f.stpwak / sw;
        g[k - kg1] = explog::exp(-0.5 * z * z);
      }
    } else {
      sw = 0;
      g[0] = 1;
    }
    double gsum = 0;
    for (int k = kg1; k <= kg2; ++k) gsum += g[k - kg1];
    const int m = std::max(1, static_cast<int>(0.2 * std::sqrt(f.sigwak * f.sigwak + sw * sw) / f.stpwak));
    const int k1 = -static_cast<int>(0.99999999 - low / f.stpwak);
    const int nw1 = k1 / m - (k1 % m != 0 ? 1 : 0);
    const int k2 = static_cast<int>(high / f.stpwak + 0.99999999);
    const int nw2 = k2 / m + (k2 % m != 0 ? 1 : 0);
    if (static_cast<long long>(nw2) - nw1 > nsamax - 1)
      return fail("error in wake convolution: n2wak2-n1wak2+1.gt.nsamax");
    double* ws = p.wsmooth.data();
    cnvdir(&f.wakdat(1), f.n1wak, f.n2wak, g, kg1, kg2, ws, nw1, nw2, m, 1 / gsum);
    double* wg = p.wgrid.data();
    for (int q = 1 - nsam; q <= nsam - 1; ++q) {
      const double x = q * h / (m * f.stpwak);
      const double kf = std::floor(x);
      double v = 0;
      if (kf >= nw1 && kf < nw2) {
        const int k = static_cast<int>(kf);
        v = (1 - (x - k)) * ws[k - nw1] + (x - k) * ws[k + 1 - nw1];
      }
      wg[q - 1 + nsam] = v;
    }
    kmin = std::min(1 - nsam, nf1);
    kmax = std::max(nsam - 1, nf2);
    if (static_cast<long long>(kmax) - kmin + 1 > nsamax) return fail("error in summation: ng2-ng1+1.gt.nsamax");
    std::fill(comb, comb + (kmax - kmin + 1), 0.0);
    for (int q = 1 - nsam; q <= nsam - 1; ++q) comb[q - kmin] = (1 - f.par5) * wg[q - 1 + nsam];
    for (int q = nf1; q <= nf2; ++q) comb[q - kmin] += (1 - f.par4) * kern[q - nf1];
  }
  // 12. The field on the grid.
  double* e = p.field.data();
  cnvdir(comb, kmin, kmax, dens, ng1, ng2, e, ng1, ng2, 1, (h / clight) * e_per_mc);
  // The rms length of the test output, from the weights and positions that
  // the force then replaces.
  double ctrms = 0;
  if (f.ltest) {
    double sq = 0, sc = 0, scc = 0;
    for (int i = 1; i <= npart; ++i) {
      if (!ptccom.source(i)) continue;
      const double q = forces(2, i), ct = forces(3, i);
      sq += q;
      sc += q * ct;
      scc += q * ct * ct;
    }
    if (sq != 0) {
      const double mean = sc / sq, var = scc / sq - mean * mean;
      ctrms = var > 0 ? std::sqrt(var) : 0.0;
    }
  }
  clock.lap(StepTiming::field);
  // 13. The force at every active particle, linear between grid points, in
  // the same pass over the particles as the clearing of entries 2 and 3.
  const int ne = ng2 + 1 - ng1;
  for (int i = 1; i <= npart; ++i) {
    double fi = 0;
    if (ptccom.active(i)) {
      const double x = forces(1, i) / h + 1 - ng1;
      const int k = static_cast<int>(x);
      if (k >= 0) {
        const double lower = (k >= 1 && k <= ne) ? e[k - 1] : 0.0;
        const double upper = k < ne ? e[k] : 0.0;
        fi = lower + (upper - lower) * (x - k);
      }
    }
    forces(1, i) = fi;
    forces(2, i) = forces(3, i) = 0;
  }
  clock.lap(StepTiming::interpolation);
  // 14. Test output.
  if (f.ltest) {
    fimsg("ctmin=" + fortio::list(ctmin));
    fimsg("ctmax=" + fortio::list(ctmax));
    fimsg("ctrms=" + fortio::list(ctrms));
    fimsg("ctsig=" + fortio::list(ctsig, nsam));
    fimsg(" ");
    bool ok = write_values("fc1_curr.dat", [&](auto put, std::FILE*) {
      put(ctmin);
      put(ctmax);
      for (int j = 0; j < nsam; ++j) put(dens[j]);
    });
    ok = ok && write_values("fc1_csr_w_sub.dat", [&](auto put, std::FILE*) {
      put(kmin * h);
      put(kmax * h);
      for (int q = kmin; q <= kmax; ++q) put(comb[q - kmin]);
    });
    if (f.lwake)
      ok = ok && write_values("fc1_w_sub.dat", [&](auto put, std::FILE*) {
        put((1 - nsam) * h);
        put((nsam - 1) * h);
        for (int q = 0; q < nw; ++q) put(p.wgrid[q]);
      });
    ok = ok && write_values("fc1_csr_w_curr.dat", [&](auto put, std::FILE*) {
      put(ng1 * h);
      put(ng2 * h);
      for (int j = 0; j < ne; ++j) put(e[j]);
    });
    ok = ok && write_values("fc1.dat", [&](auto, std::FILE* fp) {
      for (int i = 1; i <= npart; ++i)
        std::fputs((fortio::format("(4(1x,e19.12))", xph(1, i) - x1, xph(2, i) - y1, forces(1, i), xph(4, i)) +
                    "\n")
                       .c_str(),
                   fp);
    });
    if (!ok) return fail("");
  }
}

}  // namespace kalindor
