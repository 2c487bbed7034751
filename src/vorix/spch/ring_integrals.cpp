// Ring-cell fields: the equivalent ring, the product Gauss-Legendre rule and
// the adaptive cubature, with their method choice.  The branch limits are the
// program's single-precision constants (0.3 is 0.30000001192092896) compared
// in double precision, so that every point takes the same method as before.
#include "vorix/spch/ring_integrals.h"

#include <array>
#include <cmath>
#include <type_traits>

#include "vorix/core/push_lanes.h"
#include "vorix/core/ring_cubature.h"
#include "vorix/spch/ring_green.h"

namespace vorix {

namespace {

constexpr double sp(float x) { return static_cast<double>(x); }

// Gauss-Legendre rules on [0, 1] with 2, 4 and 6 nodes: each node x stands for
// the pair x and 1 - x; the weights are half those of [0, 1], one entry being
// the weight of a node of the larger rule times 1/2 of the two-point rule.
constexpr double basis[4][4] = {
    {},
    {0, 0.21132487058639526},
    {0, 0.0694318413734436, 0.33000949025154114},
    {0, 0.033765241503715515, 0.169395312666893, 0.38069039583206177},
};
constexpr double weight[4][4] = {
    {},
    {0, 0.25},
    {0, 0.0869637113, 0.1630362868309021},
    {0, 0.042831123095, 0.09019039325, 0.1169784814119339},
};

// Degree-7 rule and embedded degree-5 rule for rectangles (17 points).
constexpr double lambda2 = 0.35856858280031806;  // sqrt(9/70)
constexpr double lambda4 = 0.9486832980505138;   // sqrt(9/10)
constexpr double lambda5 = 0.6882472016116853;   // sqrt(9/19)
constexpr double w7_1 = -0.19387288523090992, w7_2 = 0.14936747447035512,
                 w7_3 = 0.05182136869379668, w7_4 = 0.010161052685058172,
                 w7_5 = 0.0871183254585175;
constexpr double w5_1 = -1.3319615912208504, w5_2 = 0.5041152263374485,
                 w5_3 = 0.044581618655692726, w5_4 = 0.03429355281207133;

constexpr int work_size = 5000;          // "WK": 7 values per stored rectangle
constexpr int max_rects = work_size / 7;
constexpr long max_evaluations = 499966;  // the next subdivision would pass 500000
constexpr int max_work_used = 4993;
constexpr double converged = 1e-6;

// One stored rectangle of the cubature (the 7 values of a work-store entry).
struct Rect {
  double error, value, qr, qz, hr, hz;
  int axis;  // 1 radial, 2 longitudinal: the axis with the larger fourth difference
};

// The 17 points of the rule on rectangle q, in the order in which the rule
// sums their values: the centre; the pairs at lambda2 along r and along z;
// at lambda4 along r and along z; the four corners at lambda4; the four at
// lambda5.
constexpr int rule_points = 17;
inline void rule_points_of(const Rect& q, double* pr, double* pz) {
  const double ar2 = lambda2 * q.hr, az2 = lambda2 * q.hz;
  const double ar4 = lambda4 * q.hr, az4 = lambda4 * q.hz;
  const double ar5 = lambda5 * q.hr, az5 = lambda5 * q.hz;
  const double r[rule_points] = {q.qr,       q.qr + ar2, q.qr - ar2, q.qr,       q.qr,       q.qr + ar4,
                                 q.qr - ar4, q.qr,       q.qr,       q.qr + ar4, q.qr + ar4, q.qr - ar4,
                                 q.qr - ar4, q.qr + ar5, q.qr + ar5, q.qr - ar5, q.qr - ar5};
  const double z[rule_points] = {q.qz,       q.qz,       q.qz,       q.qz + az2, q.qz - az2, q.qz,
                                 q.qz,       q.qz + az4, q.qz - az4, q.qz + az4, q.qz - az4, q.qz + az4,
                                 q.qz - az4, q.qz + az5, q.qz - az5, q.qz + az5, q.qz - az5};
  for (int i = 0; i < rule_points; ++i) pr[i] = r[i], pz[i] = z[i];
}

// The degree-7 value, the error against the degree-5 value and the split
// axis of rectangle q from the integrand at its rule points.
inline void rule_from(Rect& q, const double* f) {
  const double f0 = f[0];
  const double f2r = f[1] + f[2], f2z = f[3] + f[4];
  const double f3r = f[5] + f[6], f3z = f[7] + f[8];
  const double s4 = f[9] + f[10] + f[11] + f[12];
  const double s5 = f[13] + f[14] + f[15] + f[16];
  const double vol = 4 * q.hr * q.hz;
  q.value = vol * (w7_1 * f0 + w7_2 * (f2r + f2z) + w7_3 * (f3r + f3z) + w7_4 * s4 + w7_5 * s5);
  const double v5 = vol * (w5_1 * f0 + w5_2 * (f2r + f2z) + w5_3 * (f3r + f3z) + w5_4 * s4);
  q.error = std::abs(q.value - v5);
  const double dr = std::abs(7 * f2r - 12 * f0 - f3r);
  const double dz = std::abs(7 * f2z - 12 * f0 - f3z);
  q.axis = static_cast<float>(dr) > static_cast<float>(dz) ? 1 : 2;
}

// The rule on rectangle q, one integrand call per point: the plain form.
template <int Flag>
void apply_rule(Rect& q, double r, double z) {
  double pr[rule_points], pz[rule_points], f[rule_points];
  rule_points_of(q, pr, pz);
  for (int i = 0; i < rule_points; ++i) {
    const double p[2] = {pr[i], pz[i]};
    greensfctn(Flag, p, r, z, f[i]);
  }
  rule_from(q, f);
}

// The rule on one or two rectangles with the integrand at all their points
// side by side in vector lanes: every lane makes the operations of
// greensfctn, so that each value is the plain one bit for bit; only the
// logarithm is the library's, called point by point.  The points beyond the
// rectangles' repeat the first, so that every lane holds finite values.
constexpr int lane_points = 40;  // two rectangles, filled up to whole registers of eight
struct RuleLanes {
  alignas(64) double rp[lane_points], zp[lane_points], aa[lane_points], bb[lane_points], s[lane_points],
      m1[lane_points], l[lane_points], f[lane_points];
};

template <int Flag>
[[gnu::always_inline]] inline void integrand_lanes(RuleLanes& w, int n, double r, double z) {
  using namespace ring_green;
  for (int i = 0; i < lane_points; ++i) {
    const double rp = w.rp[i], delta = w.zp[i] - z;
    const double aa = (r - rp) * (r - rp) + delta * delta;
    const double bb = (r + rp) * (r + rp) + delta * delta;
    w.aa[i] = aa;
    w.bb[i] = bb;
    w.s[i] = std::sqrt(bb);
    w.m1[i] = aa / bb;
  }
  int n_far = 0;
  for (int i = 0; i < n; ++i) {
    const bool mid = !integrand_zero(Flag, r, w.zp[i] - z) && w.aa[i] != 0 && !(w.m1[i] > m1_far);
    w.l[i] = mid ? std::log(w.m1[i]) : 0.0;
    n_far += w.m1[i] > m1_far;
  }
  for (int i = n; i < lane_points; ++i) w.l[i] = 0;
  // Each point takes one of the two forms; where all points take the same,
  // only that one is formed (the lanes beyond n repeat point 0).
  auto values = [&](auto far_form, auto mid_form) __attribute__((always_inline)) {
    for (int i = 0; i < lane_points; ++i) {
      const double rp = w.rp[i], delta = w.zp[i] - z, aa = w.aa[i], s = w.s[i], m1 = w.m1[i];
      const double far = far_form ? integrand_far(Flag, r, rp, delta, aa, w.bb[i], s, m1) : 0.0;
      const double near = mid_form ? integrand_mid(Flag, r, rp, delta, aa, s, m1, w.l[i]) : 0.0;
      const bool zero = integrand_zero(Flag, r, delta) || aa == 0;
      w.f[i] = zero ? 0.0 : (m1 > m1_far ? far : near);
    }
  };
  if (n_far == 0)
    values(std::false_type{}, std::true_type{});
  else if (n_far == n)
    values(std::true_type{}, std::false_type{});
  else
    values(std::true_type{}, std::true_type{});
}

template <int Flag>
void apply_rule_lanes(Rect* q, int nq, double r, double z) {
  RuleLanes w;
  for (int k = 0; k < nq; ++k) rule_points_of(q[k], w.rp + k * rule_points, w.zp + k * rule_points);
  const int n = nq * rule_points;
  for (int i = n; i < lane_points; ++i) w.rp[i] = w.rp[0], w.zp[i] = w.zp[0];
  on_lanes([&]() __attribute__((always_inline)) { integrand_lanes<Flag>(w, n, r, z); });
  for (int k = 0; k < nq; ++k) rule_from(q[k], w.f + k * rule_points);
}

// Max-heap of rectangle indices ordered by error; each entry holds its
// rectangle's error (which does not change while it is queued), so that
// the sifts compare without reaching into the rectangles.
struct Queue {
  struct Entry {
    double error;
    int k;
  };
  std::array<Rect, max_rects> rect;
  std::array<Entry, max_rects> heap;
  int n = 0;

  void push(int k) {
    const Entry e{rect[k].error, k};
    int i = n++;
    while (i > 0) {
      const int parent = (i - 1) / 2;
      if (heap[parent].error >= e.error) break;
      heap[i] = heap[parent];
      i = parent;
    }
    heap[i] = e;
  }
  int pop() {
    const int top = heap[0].k;
    const Entry last = heap[--n];
    int i = 0;
    for (;;) {
      int c = 2 * i + 1;
      if (c >= n) break;
      if (c + 1 < n && heap[c + 1].error > heap[c].error) ++c;
      if (last.error >= heap[c].error) break;
      heap[i] = heap[c];
      i = c;
    }
    heap[i] = last;
    return top;
  }
};

template <int Flag>
void cubature(double r, double z, double r1, double r2, double z1, double z2, double& result) {
  auto& relerr = ring_cubature.relerr;
  auto& counts = ring_integral_counts;
  ++counts.cubatures;
  Queue q;  // the work store: no heap allocation
  int used = 1;
  Rect& first = q.rect[0];
  first.qr = (r1 + r2) / 2;
  first.qz = (z1 + z2) / 2;
  first.hr = (r2 - r1) / 2;
  first.hz = (z2 - z1) / 2;
  const bool lanes = push_lanes.isa != LaneIsa::none;
  if (lanes)
    apply_rule_lanes<Flag>(&first, 1, r, z);
  else
    apply_rule<Flag>(first, r, z);
  q.push(0);
  double sum = first.value, err = first.error;
  long evaluations = 17;
  result = sum;
  int slot = 1;
  for (;;) {
    relerr(slot) = sum == 0 ? 0.0 : err / std::abs(sum);
    slot = slot == 5 ? 1 : slot + 1;
    const double test = (relerr(1) + relerr(2) + relerr(3) + relerr(4) + relerr(5)) / 6;
    if (test < converged) break;
    if (evaluations > max_evaluations || 7 * used > max_work_used) {
      ++counts.limit_stops;
      break;
    }
    const int k = q.pop();
    Rect parent = q.rect[k];
    sum -= parent.value;
    err -= parent.error;
    Rect lo = parent, hi = parent;
    if (parent.axis == 1) {
      lo.hr = hi.hr = parent.hr / 2;
      lo.qr = parent.qr - lo.hr;
      hi.qr = parent.qr + hi.hr;
    } else {
      lo.hz = hi.hz = parent.hz / 2;
      lo.qz = parent.qz - lo.hz;
      hi.qz = parent.qz + hi.hz;
    }
    // The two halves are independent: the lanes take both at once.
    Rect half[2] = {lo, hi};
    if (lanes) {
      apply_rule_lanes<Flag>(half, 2, r, z);
    } else {
      apply_rule<Flag>(half[0], r, z);
      apply_rule<Flag>(half[1], r, z);
    }
    q.rect[k] = half[0];
    q.push(k);
    sum += half[0].value;
    err += half[0].error;
    q.rect[used] = half[1];
    q.push(used);
    ++used;
    sum += half[1].value;
    err += half[1].error;
    result = sum;
    evaluations += 34;
  }
  counts.evaluations += evaluations;
}

// Whether two positions are the same in single precision (the midplane test).
inline bool same_sp(double a, double b) { return static_cast<float>(a) == static_cast<float>(b); }

// The longitudinal field of case A to C near a face: the integral at the
// point, or its linear extrapolation from the points 0.02 dz and 0.01 dz away
// on the side `side` (+1 above, -1 below) when the point sits on that face.
double ez_at(double ag, double r, double z, double r1, double r2, double z1, double z2) {
  double v;
  ubf_int(2, r, z, r1, r2, z1, z2, v);
  return ag * v;
}
double ez_extrapolated(double ag, double r, double z, double side, double r1, double r2, double z1,
                       double z2) {
  const double dz = z2 - z1;
  double ez1, ez2;
  ubf_int(2, r, z + side * sp(0.02f) * dz, r1, r2, z1, z2, ez1);
  ubf_int(2, r, z + side * sp(0.01f) * dz, r1, r2, z1, z2, ez2);
  return ag * (2 * ez2 - ez1);
}

}  // namespace

void ubf_int(int flag, double r, double z, double r1, double r2, double z1, double z2,
             double& result) {
  if (flag == 1)
    cubature<1>(r, z, r1, r2, z1, z2, result);
  else if (flag == 2)
    cubature<2>(r, z, r1, r2, z1, z2, result);
}

void int_ring_out(double r1, double r2, double z1, double z2, double r, double z, double& er,
                  double& ez) {
  auto& counts = ring_integral_counts;
  const double dz = z2 - z1, dr = r2 - r1;
  const double zc = (z1 + z2) / 2;
  const double d = std::abs(zc - z);
  const double g = dz / dr;
  const double rm = r1 + dr / 2;

  if (d >= 3.5 * dz && dr < sp(0.3f) * dz) {
    // Far and thin: one ring at the mean of the arithmetic and the harmonic
    // mean of the distances to the two faces.
    ++counts.far_ring;
    const double z_mid = 0.25 * (z1 + z2) + 1 / (1 / (z2 - z) + 1 / (z1 - z)) + 0.5 * z;
    greensfct(rm, z_mid, r, z, er, ez);
    return;
  }

  int n_r = 1;
  double v = 2 * dz;  // size of the near zone
  if (!(g > 0.5)) {
    n_r = 2;
    v = (0.5 / g) * dz;
  }
  const double ag = 2 / ((r2 * r2 - r1 * r1) * dz);
  const double tol = sp(0.01f) * dz;
  auto radial = [&] {
    double v1;
    ubf_int(1, r, z, r1, r2, z1, z2, v1);
    return ag * v1;
  };

  if (g < 0.5 && r <= sp(1.1f) * r2 && d <= v) {
    ++counts.adaptive_a;
    er = radial();
    if (same_sp(z, zc))
      ez = 0;
    else if (r1 <= r && r <= r2) {
      if (z1 < z && std::abs(z2 - z) <= tol)
        ez = ez_extrapolated(ag, r, z, +1, r1, r2, z1, z2);
      else if (z < z2 && std::abs(z1 - z) <= tol)
        ez = ez_extrapolated(ag, r, z, -1, r1, r2, z1, z2);
      else
        ez = ez_at(ag, r, z, r1, r2, z1, z2);
    } else {
      ez = ez_at(ag, r, z, r1, r2, z1, z2);
    }
    return;
  }
  if (g < 5 && r > sp(0.45f) * r1 && r < r2 && d <= 10 * v) {
    ++counts.adaptive_b;
    er = radial();
    if (same_sp(z, zc))
      ez = 0;
    else if (r >= r1 && z1 - z <= tol)
      ez = ez_extrapolated(ag, r, z, -1, r1, r2, z1, z2);
    else
      ez = ez_at(ag, r, z, r1, r2, z1, z2);
    return;
  }
  if (r >= r1 && z1 - z <= tol) {
    ++counts.adaptive_c;
    er = radial();
    ez = ez_extrapolated(ag, r, z, -1, r1, r2, z1, z2);
    return;
  }

  // Product Gauss-Legendre rule; at most one direction has more than one pair.
  ++counts.gauss_legendre;
  int n_z = 1;
  if (d <= 2 * v) {
    n_z = g >= 3 ? 3 : (g > sp(1.9f) && g < 3 ? 2 : 1);
    if (g < 0.25)
      n_r = 3;
    else if (g < sp(0.7f))
      n_r = 2;
  }
  const int n = n_r > n_z ? n_r : n_z;
  double sr = 0, sz = 0;
  for (int j = 1; j <= n_r; ++j) {
    const double rp = r1 + basis[n_r][j] * dr, rn = r2 - basis[n_r][j] * dr;
    for (int l = 1; l <= n_z; ++l) {
      const double zp = z1 + basis[n_z][l] * dz, zn = z2 - basis[n_z][l] * dz;
      double er_pp, ez_pp, er_pn, ez_pn, er_np, ez_np, er_nn, ez_nn;
      greensfct(rp, zp, r, z, er_pp, ez_pp);
      greensfct(rp, zn, r, z, er_pn, ez_pn);
      greensfct(rn, zp, r, z, er_np, ez_np);
      greensfct(rn, zn, r, z, er_nn, ez_nn);
      const double w = weight[n][j + l - 1];
      sr += ((er_pp + er_pn) * rp + (er_np + er_nn) * rn) * w;
      sz += ((ez_pp + ez_pn) * rp + (ez_np + ez_nn) * rn) * w;
    }
  }
  er = sr / rm;
  ez = sz / rm;
}

void int_ring(double r1, double r2, double z1, double z2, double r, double z, double& er,
              double& ez) {
  const double dz = z2 - z1;
  const double zc = (z1 + z2) / 2;
  if (!same_sp(z, zc) || r == r1) {
    int_ring_out(r1, r2, z1, z2, r, z, er, ez);
    return;
  }
  auto& counts = ring_integral_counts;
  if (r1 > r) {
    // Midplane inside the hole: the field points inward; a long cell that
    // shows a small outward value has it from the cubature's error.
    ++counts.midplane_hole;
    double v;
    ubf_int(1, r, z, r1, r2, z1, z2, v);
    er = 2 / ((r2 * r2 - r1 * r1) * dz) * v;
    if (dz / r1 >= sp(0.6f) && er > 0) er = 0;
  } else if (dz / r > sp(0.6f)) {
    // Long cell: the slice within 0.3 r of the point and the two outer
    // slices, which give the same radial field by symmetry.
    ++counts.midplane_long;
    const double h = sp(0.3f) * r;
    double far_er, near_er, unused;
    int_ring_out(r1, r2, z + h, z2, r, z, far_er, unused);
    int_ring_out(r1, r2, z - h, z + h, r, z, near_er, unused);
    er = 2 * (far_er * (z2 - h - z) + h * near_er) / (z2 - z1);
  } else {
    double unused;
    int_ring_out(r1, r2, z1, z2, r, z, er, unused);
  }
  ez = 0;
}

}  // namespace vorix
