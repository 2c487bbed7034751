#include "kalindor/forces/force1.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>

#include "fortio/format.h"
#include "kalindor/core/constants.h"
#include "kalindor/core/explog.h"
#include "kalindor/core/fileio.h"
#include "kalindor/core/latcom.h"
#include "kalindor/core/ptccom.h"
#include "kalindor/core/push_lanes.h"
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

void lindep_spread_coefficients(double h, double w, double* cf) {
  // The Gaussian exp(-u^2/2), u = h (x - j)/w, of a particle at x = j0 + d
  // seen from grid point j = j0 + k is exp(-a k^2) exp(b d - a d^2) with
  // a = (h/w)^2/2, b = 2 a k; the second factor's power series in d has
  // coefficients c(0) = 1, c(1) = b, (n+1) c(n+1) = b c(n) - 2 a c(n-1).
  // With |d| <= 1/2 and |b| <= 1 sixteen terms leave less than 1e-18 of
  // the value.
  const double hw = h / w, a = 0.5 * hw * hw;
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
}

void lindep_clear(int nsam, double* dens, double* mom) {
  std::fill(dens, dens + nsam, 0.0);
  std::fill(mom, mom + static_cast<std::size_t>(nsam + 2 * dep_cut) * dep_terms, 0.0);
}

namespace {

// Runs the lane loops of f, a lambda declared always_inline, compiled for
// the widest instruction set of push_lanes (SSE2 for none); the operations
// are the same on every set, so the results do not depend on the choice.
template <class F>
[[gnu::target("avx512f")]] void lanes_avx512(F& f) {
  f();
}
template <class F>
[[gnu::target("avx2")]] void lanes_avx2(F& f) {
  f();
}
template <class F>
void lanes_sse2(F& f) {
  f();
}
template <class F>
void on_lanes(F&& f) {
  switch (push_lanes.isa) {
    case LaneIsa::avx512: lanes_avx512(f); return;
    case LaneIsa::avx2: lanes_avx2(f); return;
    default: lanes_sse2(f); return;
  }
}

constexpr int dep_lanes = 8;  // particles whose deposit terms are formed together

// The integer part of x, truncated toward zero, from the nearest integer
// that adding and taking away 1.5 2^52 leaves: exact below 2^51, as a double
// of sign +, and without the conversion to an integer, which the vectoriser
// leaves alone.  Coordinates beyond, infinite or not a number give values
// that the callers' tests send off the grid.
inline double integer_part(double x) {
  constexpr double big = 6755399441055744.0;
  const double r = (x + big) - big;
  const double below = r > x ? -1.0 : 0.0, above = r < x ? 1.0 : 0.0;
  return (r + (x >= 0 ? below : above)) + 0.0;
}

// The deposit terms of particles first..last of work, handed to put(term)
// in particle order.  Eight particles at a time form their grid coordinates,
// nearest points and distances side by side in vector registers (the
// division by the grid step is most of the work), with the operations of
// lindep_term in its order, so that each term has its bits; the rest go one
// by one through lindep_term.
template <class Put>
[[gnu::always_inline]] inline void lindep_walk(const fortio::Array<double, 2>& work, int first, int last,
                                               const LindepGrid& g, Put& put) {
  double term[lindep_term_size];
  int i = first;
  if (last - first + 1 >= dep_lanes) {
    const long sw = work.extent(1);
    const double* w = &work(2, first);
    const double x0 = g.x0, h = g.h, norm = g.norm, hi = g.nsam + dep_cut;
    for (; i + dep_lanes - 1 <= last; i += dep_lanes, w += dep_lanes * sw) {
      alignas(64) double q[dep_lanes], ct[dep_lanes], row[dep_lanes], dx[dep_lanes], qa[dep_lanes],
          kind[dep_lanes];
      for (int l = 0; l < dep_lanes; ++l) {
        q[l] = w[l * sw];
        ct[l] = w[l * sw + 1];
      }
      // Without branches, which the half-way tests would mispredict for
      // every other particle, and with every operation outside the choices
      // (the vectoriser leaves a choice between results of operations that
      // may raise an exception a branch): kind 0 marks a particle that
      // deposits nothing, 2 one summed directly.  Kept a loop for the
      // vectoriser (unrolled first, it is compiled lane by lane).
#pragma GCC unroll 1
      for (int l = 0; l < dep_lanes; ++l) {
        const double x = (ct[l] - x0) / h + 1;
        // nint_exact, with its integer part taken without a conversion;
        // coordinates that miss the grid there miss it here.
        const double t = integer_part(x);
        const double f = x - t;
        const double up = f >= 0.5 ? 1.0 : 0.0, down = f <= -0.5 ? 1.0 : 0.0;
        const double j0 = t + (up - down);
        const double d = x - j0;
        const bool direct = std::fabs(d) > 0.5 - 1e-9;
        const bool keep = (q[l] != 0) & (j0 >= 1 - dep_cut) & (j0 <= hi);
        row[l] = j0 + (dep_cut - 1);
        kind[l] = keep ? (direct ? 2.0 : 1.0) : 0.0;
        dx[l] = direct ? x : d;
        qa[l] = q[l] * norm;
      }
#pragma GCC unroll 1
      for (int l = 0; l < dep_lanes; ++l) {
        if (kind[l] == 0) continue;
        term[0] = kind[l] == 2 ? -1.0 : row[l];
        term[1] = dx[l];
        term[2] = qa[l];
        put(term);
      }
    }
  }
  for (; i <= last; ++i)
    if (lindep_term(work, i, g, term)) put(term);
}

// Adds the deposits of particles first..last onto the moments and the
// density.
struct AddDeposits {
  const LindepGrid& g;
  double* dens;
  double* mom;
  [[gnu::always_inline]] void operator()(const double* term) const { lindep_add_term(term, g, dens, mom); }
};
// Stores the terms one after another.
struct StoreTerms {
  double* terms;
  int m = 0;
  [[gnu::always_inline]] void operator()(const double* term) {
    std::copy(term, term + lindep_term_size, terms + static_cast<std::size_t>(m++) * lindep_term_size);
  }
};

}  // namespace

void lindep_add(const fortio::Array<double, 2>& work, int first, int last, const LindepGrid& g, double* dens,
                double* mom) {
  AddDeposits put{g, dens, mom};
  on_lanes([&]() __attribute__((always_inline)) { lindep_walk(work, first, last, g, put); });
}

int lindep_terms(const fortio::Array<double, 2>& work, int first, int last, const LindepGrid& g, double* terms) {
  StoreTerms put{terms};
  on_lanes([&]() __attribute__((always_inline)) { lindep_walk(work, first, last, g, put); });
  return put.m;
}

void lindep_add_terms(const double* terms, int m, const LindepGrid& g, double* dens, double* mom) {
  for (int k = 0; k < m; ++k) lindep_add_term(terms + static_cast<std::size_t>(k) * lindep_term_size, g, dens, mom);
}

void lindep_spread(int nsam, const double* cf, const double* mom, double* dens) {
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

void lindep(const fortio::Array<double, 2>& work, int npart, int ng1, double h, double w, int nsam, double* dens) {
  auto& p = prjfrc;
  const LindepGrid g = lindep_grid(ng1, h, w, nsam);
  double* cf = p.spread.data();
  lindep_spread_coefficients(h, w, cf);
  // Moments per nearest point j0 (row j0 + dep_cut); points whose windows
  // miss the grid hold nothing.
  double* mom = p.moments.data();
  lindep_clear(nsam, dens, mom);
  lindep_add(work, 1, npart, g, dens, mom);
  lindep_spread(nsam, cf, mom, dens);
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

namespace {

// A failed evaluation: its message (when there is one), then the routine's.
void force1_fail(const std::string& text, int& err) {
  if (!text.empty()) fimsg(text);
  fimsg("error in force1");
  err = 1;
}

}  // namespace

bool force1_frame(const fortio::Array<double, 2>& xph, const fortio::Array<int, 2>& iph, Force1Frame& fr, int& err) {
  const double pref = ptccom.pref;
  if (!(pref > 0)) {
    force1_fail("error in force1: reference momentum not positive, p_ref =" + fortio::list(pref), err);
    return false;
  }
  force1_place(xph, iph, fr);
  return true;
}

void force1_place(const fortio::Array<double, 2>& xph, const fortio::Array<int, 2>& iph, Force1Frame& fr) {
  // 1. Path coordinate and direction of particle 1.
  const double pref = ptccom.pref;
  fr = Force1Frame{};
  if (latcom.nfb >= 1) reference_position(xph, iph, fr.sref, fr.t1, fr.t2);
  fr.gamma = std::sqrt(pref * pref + 1);
  fr.beta = pref / fr.gamma;
  fr.x1 = xph(1, 1);
  fr.y1 = xph(2, 1);
}

namespace {

constexpr int co_lanes = 8;  // particles whose coordinates are formed together

// The c*t coordinate of a particle at (x, y) in the plane.
inline double ct_of(const Force1Frame& fr, double x, double y) {
  const double off = (x - fr.x1) * fr.t1 + (y - fr.y1) * fr.t2;
  return -off / fr.beta;
}

// The pass of force1_coordinates; with rms, each field source's terms of
// the rms sums (frame rf) added onto sums in particle order, or with store
// written to sums record after record (rms_sums values each), their count
// in *stored.  Eight
// particles at a time form their coordinates and terms side by side in
// vector registers (the division by beta and the products of the terms are
// most of the work), with the operations of ct_of and rmssiz_terms_of;
// their stores, extremes and sums then go particle by particle in order.
template <bool rms, bool store = false>
[[gnu::always_inline]] inline void coordinates_pass(const fortio::Array<double, 2>& xph, int n, bool holds_first,
                                                    const fortio::Array<int, 1>& source, const Force1Frame& fr,
                                                    fortio::Array<double, 2>& forces, double& ctmin, double& ctmax,
                                                    const RmsFrame& rf, double* sums, int* stored = nullptr) {
  // 2. c*t coordinates (behind particle 1 positive) and weights.
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  int m = 0;
  if (n >= 1) {
    // Record by record through xph(1:7, i), forces(1:3, i) and the flags,
    // the extremes kept in registers.
    const long sx = xph.extent(1), sf = forces.extent(1);
    const double* x = &xph(1, 1);
    const int* src = &source(1);
    double* fo = &forces(1, 1);
    const auto put = [&](int i, double ct, const double* t, int stride) __attribute__((always_inline)) {
      const bool lead = holds_first && i == 1;
      double* o = fo + (i - 1) * sf;
      o[0] = ct;
      o[2] = ct;
      o[1] = src[i - 1] ? x[(i - 1) * sx + 6] : 0.0;
      if (lead || ct < lo) lo = ct;
      if (lead || ct > hi) hi = ct;
      if (rms && src[i - 1]) {
        if (store) {
          double* out = sums + static_cast<std::size_t>(rms_sums) * static_cast<std::size_t>(m++);
          for (int k = 0; k < rms_sums; ++k) out[k] = t[k * stride];
        } else {
          for (int k = 0; k < rms_sums; ++k) sums[k] += t[k * stride];
        }
      }
    };
    int i = 1;
    for (; i + co_lanes - 1 <= n; i += co_lanes) {
      alignas(64) double px[co_lanes], py[co_lanes], pz[co_lanes], pq[co_lanes], ct[co_lanes];
      alignas(64) double t[rms_sums * co_lanes];
      const double* r = x + (i - 1) * sx;
      for (int l = 0; l < co_lanes; ++l) {
        px[l] = r[l * sx];
        py[l] = r[l * sx + 1];
        pz[l] = r[l * sx + 2];
        pq[l] = r[l * sx + 6];
      }
      // Kept a loop for the vectoriser (unrolled first, it is compiled
      // lane by lane).
#pragma GCC unroll 1
      for (int l = 0; l < co_lanes; ++l) {
        ct[l] = ct_of(fr, px[l], py[l]);
        if (rms) rmssiz_terms_of(rf, px[l], py[l], pz[l], pq[l], t + l, co_lanes);
      }
      // Particle 1 of the bunch is at 0 whatever the rounding of its place.
      if (holds_first && i == 1) ct[0] = -0.0 / fr.beta;
      for (int l = 0; l < co_lanes; ++l) put(i + l, ct[l], t + l, co_lanes);
    }
    for (; i <= n; ++i) {
      const double* r = x + (i - 1) * sx;
      double t[rms_sums];
      if (rms) rmssiz_terms_of(rf, r[0], r[1], r[2], r[6], t);
      put(i, holds_first && i == 1 ? -0.0 / fr.beta : ct_of(fr, r[0], r[1]), t, 1);
    }
  }
  ctmin = lo;
  ctmax = hi;
  if (store) *stored = m;
}

}  // namespace

void force1_coordinates(const fortio::Array<double, 2>& xph, int n, bool holds_first,
                        const fortio::Array<int, 1>& source, const Force1Frame& fr, fortio::Array<double, 2>& forces,
                        double& ctmin, double& ctmax) {
  on_lanes([&]() __attribute__((always_inline)) {
    coordinates_pass<false>(xph, n, holds_first, source, fr, forces, ctmin, ctmax, RmsFrame{}, nullptr);
  });
}

void force1_coordinates_rms(const fortio::Array<double, 2>& xph, int n, const fortio::Array<int, 1>& source,
                            const Force1Frame& fr, fortio::Array<double, 2>& forces, double& ctmin, double& ctmax,
                            const RmsFrame& rf, double* sums) {
  on_lanes([&]() __attribute__((always_inline)) {
    coordinates_pass<true>(xph, n, true, source, fr, forces, ctmin, ctmax, rf, sums);
  });
}

int force1_coordinates_terms(const fortio::Array<double, 2>& xph, int n, bool holds_first,
                             const fortio::Array<int, 1>& source, const Force1Frame& fr,
                             fortio::Array<double, 2>& forces, double& ctmin, double& ctmax, const RmsFrame& rf,
                             double* terms) {
  int m = 0;
  on_lanes([&]() __attribute__((always_inline)) {
    coordinates_pass<true, true>(xph, n, holds_first, source, fr, forces, ctmin, ctmax, rf, terms, &m);
  });
  return m;
}

bool force1_grid(double sigma_long, double beta, double& ctmin, double& ctmax, Force1Grid& g, int& err) {
  // 4. The grid.
  g.ctsig = sigma_long / beta;
  const double w = g.w = g.ctsig * 0.7071067811865476;
  const double h = g.h = 0.2 * w;
  // A bunch longer than the grid can hold is refused before its ends are
  // counted in cells (a count beyond the integers has no grid).
  if (!(std::fabs(ctmin - 5 * w) / h < nsamax && std::fabs(ctmax + 5 * w) / h < nsamax)) {
    force1_fail("nsam.gt.nsamax", err);
    return false;
  }
  const int ng1 = g.ng1 = nint((ctmin - 5 * w) / h), ng2 = g.ng2 = nint((ctmax + 5 * w) / h);
  ctmin = ng1 * h;
  ctmax = ng2 * h;
  const long long nsam_l = static_cast<long long>(ng2) + 1 - ng1;
  if (nsam_l > nsamax) {
    force1_fail("nsam.gt.nsamax", err);
    return false;
  }
  g.nsam = static_cast<int>(nsam_l);
  return true;
}

bool force1_kernel(const Force1Frame& fr, const Force1Grid& grid, int& nf1, int& nf2) {
  auto& f = frccom;
  auto& p = prjfrc;
  const double gamma = fr.gamma, beta = fr.beta, sref = fr.sref, w = grid.w, h = grid.h;
  const int nsam = grid.nsam;
  // 6. The kernel at particle 1's position.  In free space only sources up
  // to 5 w ahead of the observer act on it (their near field); an image at
  // height v between shielding plates acts from sources up to about v ahead,
  // so with images the kernel spans the whole bunch ahead as well.
  const bool images = f.shield > 0 && f.shield_max > 0 && f.shield < f.shield_max;
  nf1 = 1 - nsam;
  nf2 = images ? std::max(nsam - 1, nint(5 * w / h)) : nint(5 * w / h);
  if (static_cast<long long>(nf2) - nf1 > nsamax - 1) return false;
  const int nf = nf2 - nf1 + 1;
  double* rec = p.rec.data();
  const std::array<double, 9> from{w * beta, gamma, sref, nf1 * h * beta, nf2 * h * beta, 0, 0, f.shield,
                                   f.shield_max};
  // Passes of a step that leave particle 1 and the bunch length as they were
  // ask for the kernel again: it is a function of these inputs alone.  (Its
  // grid is never finer than csr3's coarse grid can hold, so csr3 prints
  // nothing that a reuse would leave out.)
  static_assert(nsamax <= narcsr_kernel);
  const double* path = &latcom.crv(1, 1);
  const std::size_t path_values = 2 * static_cast<std::size_t>(std::max(latcom.nseg, 0));
  // Compared bit for bit: a zero of the other sign is another input.
  const bool same = p.kernel_points == nf && std::memcmp(p.kernel_from.data(), from.data(), sizeof from) == 0 &&
                    p.kernel_path.size() == path_values &&
                    std::memcmp(p.kernel_path.data(), path, path_values * sizeof(double)) == 0;
  if (!same) {
    std::copy(from.begin(), from.end(), rec);
    csr3(latcom.crv, latcom.nseg - 1, rec, nf);
    p.kernel_from = from;
    p.kernel_points = nf;
    p.kernel_path.assign(path, path + path_values);
  }
  return true;
}

bool force1_field(const Force1Frame& fr, Force1Grid& grid, const double* dens, int& err) {
  auto& f = frccom;
  auto& p = prjfrc;
  const double w = grid.w, h = grid.h;
  const int ng1 = grid.ng1, ng2 = grid.ng2, nsam = grid.nsam;
  auto fail = [&](const std::string& text) {
    force1_fail(text, err);
    return false;
  };
  StepLap clock;
  int nf1 = 0, nf2 = 0;
  if (!force1_kernel(fr, grid, nf1, nf2)) return fail("nf2-nf1+1.gt.nsamax");
  const double* rec = p.rec.data();
  const double* kern = rec + 9;  // kern[q - nf1]
  clock.lap(StepTiming::kernel);
  // 7.-11. The combined kernel K over kmin..kmax.
  double* comb = p.comb.data();
  int kmin = nf1, kmax = nf2;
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
  grid.kmin = kmin;
  grid.kmax = kmax;
  clock.lap(StepTiming::field);
  return true;
}

namespace {

constexpr int in_lanes = 8;  // particles whose grid coordinates are formed together

// The force at a particle of grid coordinate x in cell k (0 <= k <= ne),
// linear between the grid values e.
inline double interpolated(double x, int k, int ne, const double* e) {
  const double lower = (k >= 1 && k <= ne) ? e[k - 1] : 0.0;
  const double upper = k < ne ? e[k] : 0.0;
  return lower + (upper - lower) * (x - k);
}

}  // namespace

void force1_interpolate(fortio::Array<double, 2>& forces, int n, const fortio::Array<int, 1>& active,
                        const Force1Grid& g, const double* e) {
  const double h = g.h;
  const int ng1 = g.ng1;
  // 13. The force at every active particle, linear between grid points, in
  // the same pass over the particles as the clearing of entries 2 and 3.
  // Eight particles at a time form their grid coordinates side by side in
  // vector registers (the division by the step is most of the work); a
  // coordinate of -1 or less, or past the last cell, or not a number, has
  // no force, as the cell of its integer part has none (the cells past the
  // last hold 0 at both ends).
  const int ne = g.ng2 + 1 - ng1;
  if (n < 1) return;
  const long sf = forces.extent(1);
  const int* act = &active(1);
  double* fo = &forces(1, 1);
  const double top = ne + 1.0;
  const auto put = [&](int i, double x, double k, bool on) __attribute__((always_inline)) {
    double* o = fo + (i - 1) * sf;
    o[0] = on ? interpolated(x, static_cast<int>(k), ne, e) : 0.0;
    o[1] = o[2] = 0;
  };
  on_lanes([&]() __attribute__((always_inline)) {
    int i = 1;
    for (; i + in_lanes - 1 <= n; i += in_lanes) {
      alignas(64) double ct[in_lanes], x[in_lanes], k[in_lanes], on[in_lanes];
      const double* c = fo + (i - 1) * sf;
      for (int l = 0; l < in_lanes; ++l) ct[l] = c[l * sf];
      // Kept a loop for the vectoriser (unrolled first, it is compiled
      // lane by lane).
#pragma GCC unroll 1
      for (int l = 0; l < in_lanes; ++l) {
        const double xl = ct[l] / h + 1 - ng1;
        const bool inside = (xl > -1) & (xl < top);
        x[l] = xl;
        on[l] = inside ? 1.0 : 0.0;
        k[l] = integer_part(xl);  // taken only inside
      }
      for (int l = 0; l < in_lanes; ++l) put(i + l, x[l], k[l], act[i - 1 + l] && on[l] != 0);
    }
    // The rest one by one, the cell by conversion.
    for (; i <= n; ++i) {
      double* o = fo + (i - 1) * sf;
      double fi = 0;
      if (act[i - 1]) {
        const double x = o[0] / h + 1 - ng1;
        const int k = static_cast<int>(x);
        if (k >= 0) fi = interpolated(x, k, ne, e);
      }
      o[0] = fi;
      o[1] = o[2] = 0;
    }
  });
}

namespace {

// force1 from the c*t coordinates and weights in forces on: the smoothing,
// the grid, the line density, the field and the force at the particles;
// the positions' clock started before the coordinates.
void force1_on(fortio::Array<double, 2>& xph, const Force1Frame& fr, fortio::Array<double, 2>& forces,
               double ctmin, double ctmax, StepLap& clock, int& err) {
  auto& f = frccom;
  auto& p = prjfrc;
  const int npart = ptccom.npart;
  const double x1 = fr.x1, y1 = fr.y1;
  // 3. Smoothing of the positions.
  smolin(forces, npart, f.par1, f.par2);
  Force1Grid g;
  if (!force1_grid(f.sigma_long, fr.beta, ctmin, ctmax, g, err)) return;
  const double h = g.h;
  const int ng1 = g.ng1, ng2 = g.ng2, nsam = g.nsam;
  clock.lap(StepTiming::positions);
  // 5. Line density: Gaussians of rms w cut at 25 cells (5 w / h).
  double* dens = p.dens.data();
  lindep(forces, npart, ng1, h, g.w, nsam, dens);
  clock.lap(StepTiming::line_density);
  if (!force1_field(fr, g, dens, err)) return;
  StepLap rest;
  const int kmin = g.kmin, kmax = g.kmax, ne = ng2 + 1 - ng1;
  const int nw = 2 * nsam - 1;  // W(q), q = 1 - nsam .. nsam - 1, at wgrid[q - 1 + nsam]
  double* comb = p.comb.data();
  double* e = p.field.data();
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
  rest.lap(StepTiming::field);
  // 13. The force at every active particle.
  force1_interpolate(forces, npart, ptccom.active, g, e);
  rest.lap(StepTiming::interpolation);
  // 14. Test output.
  if (f.ltest) {
    fimsg("ctmin=" + fortio::list(ctmin));
    fimsg("ctmax=" + fortio::list(ctmax));
    fimsg("ctrms=" + fortio::list(ctrms));
    fimsg("ctsig=" + fortio::list(g.ctsig, nsam));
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
    if (!ok) force1_fail("", err);
  }
}

}  // namespace

void force1(fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, fortio::Array<double, 2>& forces,
            int& err) {
  err = 0;
  Force1Frame fr;
  if (!force1_frame(xph, iph, fr, err)) return;
  StepLap clock;
  double ctmin = 0, ctmax = 0;
  force1_coordinates(xph, ptccom.npart, true, ptccom.source, fr, forces, ctmin, ctmax);
  force1_on(xph, fr, forces, ctmin, ctmax, clock, err);
}

void force1_sized(fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, double time,
                  fortio::Array<double, 2>& forces, int& err) {
  err = 0;
  const int npart = ptccom.npart;
  const auto& source = ptccom.source;
  rms_last.set = false;
  // The sizes from elsewhere (a table, or those the parallel step made),
  // or no reference momentum: frcsub and force1 one after the other.
  if (!frcsub_rms() || npart < 1 || !(ptccom.pref > 0) || rms_memo.holds(npart, xph, source)) {
    frcsub(xph, iph, time, frc_projected, err);
    if (err == 0) force1(xph, iph, forces, err);
    return;
  }
  Force1Frame fr;
  force1_place(xph, iph, fr);
  StepLap clock;
  // The rms sums in the pass of the coordinates: the same terms added in
  // the same order as rmssiz adds them.
  const RmsFrame rf = rmssiz_frame(xph);
  double sums[rms_sums] = {};
  double ctmin = 0, ctmax = 0;
  force1_coordinates_rms(xph, npart, source, fr, forces, ctmin, ctmax, rf, sums);
  double rl = 0, rr = 0, rv = 0;
  rmssiz_sizes(sums, rl, rr, rv);
  frcsub_sizes(rl, rr, rv, time, frc_projected, err);
  if (err != 0) return;
  rms_last = {true, xph.data(), npart, time, rl, rr, rv};
  force1_on(xph, fr, forces, ctmin, ctmax, clock, err);
}

}  // namespace kalindor
