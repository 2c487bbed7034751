// Ring-cell fields by adaptive cubature over the whole cell.
#include "vorix/core/constants.h"
#include "vorix/spch/ring_quadrature.h"

#include <array>
#include <cmath>

#include "vorix/core/integrate.h"

namespace vorix {

namespace {

// Widens a float literal without restoring its decimal digits: sp(0.01f) is 0.00999999977648, so
// the limits below differ slightly from the same decimals written as doubles.
constexpr double sp(float x) { return static_cast<double>(x); }

// The degree-7 and degree-5 rules for dimension 2.
constexpr int dim = 2;
constexpr double l2 = 0.35856858280031806;  // sqrt(9/70)
constexpr double l3 = 0.9486832980505138;   // sqrt(9/10)
constexpr double l5 = 0.6882472016116853;   // sqrt(9/19)
// With dim = 2 this is -3816 / 19683 = -0.19387. The w weights, counted once for the centre and
// four times for the other groups, sum to 1, as do the v weights, so both rules integrate a
// constant exactly.
constexpr double w1 = (12824.0 - 9120.0 * dim + 400.0 * dim * dim) / 19683;
constexpr double w2 = 980.0 / 6561;
constexpr double w3 = (1820.0 - 400.0 * dim) / 19683;
constexpr double w4 = 200.0 / 19683;
constexpr double w5 = 6859.0 / (19683.0 * 4);
constexpr double v1 = (729.0 - 950.0 * dim + 50.0 * dim * dim) / 729;
constexpr double v2 = 245.0 / 486;
constexpr double v3 = (265.0 - 100.0 * dim) / 1458;
constexpr double v4 = 25.0 / 729;
constexpr int rule_evaluations = 17;  // 2^n + 2n(n + 1) + 1

// A box record in the work store: centre (2), half widths (2), split axis,
// value, error.
constexpr int rec = 2 * dim + 3;
// The split axis is stored as a double, 0 or 1, and serves as an offset: c_r + 1 is c_z and h_r +
// 1 is h_z.
enum { c_r = 0, c_z = 1, h_r = 2, h_z = 3, axis = 4, value = 5, error = 6 };

// Needs the centre and half widths of the box and fills in its other three entries. The axis
// choice compares fourth differences: since l3^2 = 7 l2^2, the second-order terms cancel in 7 f2 -
// 12 f0 - f3, which leaves the variation that a split along that axis would reduce.
void rule(CubatureIntegrand f, double* box) {
  auto at = [&](double dr, double dz) {
    const double x[2] = {box[c_r] + dr, box[c_z] + dz};
    return f(dim, x);
  };
  const double hr = box[h_r], hz = box[h_z];
  const double f0 = at(0, 0);
  const double f2r = at(l2 * hr, 0) + at(-l2 * hr, 0), f2z = at(0, l2 * hz) + at(0, -l2 * hz);
  const double f3r = at(l3 * hr, 0) + at(-l3 * hr, 0), f3z = at(0, l3 * hz) + at(0, -l3 * hz);
  const double s4 = at(l3 * hr, l3 * hz) + at(l3 * hr, -l3 * hz) + at(-l3 * hr, l3 * hz) +
                    at(-l3 * hr, -l3 * hz);
  const double s5 = at(l5 * hr, l5 * hz) + at(l5 * hr, -l5 * hz) + at(-l5 * hr, l5 * hz) +
                    at(-l5 * hr, -l5 * hz);
  const double vol = 4 * hr * hz;
  const double q7 = vol * (w1 * f0 + w2 * (f2r + f2z) + w3 * (f3r + f3z) + w4 * s4 + w5 * s5);
  const double q5 = vol * (v1 * f0 + v2 * (f2r + f2z) + v3 * (f3r + f3z) + v4 * s4);
  box[value] = q7;
  box[error] = std::abs(q7 - q5);
  // The later axis on equality.
  box[axis] = std::abs(7 * f2r - 12 * f0 - f3r) > std::abs(7 * f2z - 12 * f0 - f3z) ? 0 : 1;
}

// The boxes form a max-heap by error in the work store.
void swap_rec(double* wk, int i, int j) {
  // Whole records move, so a pointer into the store names a heap slot and not a particular box.
  for (int t = 0; t < rec; ++t) std::swap(wk[i * rec + t], wk[j * rec + t]);
}
void sift_up(double* wk, int i) {
  while (i > 0) {
    const int p = (i - 1) / 2;
    if (wk[p * rec + error] >= wk[i * rec + error]) break;
    swap_rec(wk, i, p);
    i = p;
  }
}
void sift_down(double* wk, int n, int i) {
  for (;;) {
    int c = 2 * i + 1;
    if (c >= n) break;
    if (c + 1 < n && wk[(c + 1) * rec + error] > wk[c * rec + error]) ++c;
    if (wk[i * rec + error] >= wk[c * rec + error]) break;
    swap_rec(wk, i, c);
    i = c;
  }
}

// Point and the ring of a cubature point, as the integrands see them.
struct RingPoint {
  double rp, d, aa, bb;
};
// d is source minus observation point. The point comes from the shared block integrate, because
// the cubature passes an integrand nothing but its coordinates.
RingPoint ring_point(const double* x) {
  const double r = integrate.r_pt, rp = x[0], d = x[1] - integrate.z_pt;
  return {rp, d, (r - rp) * (r - rp) + d * d, (r + rp) * (r + rp) + d * d};
}

double cubature(CubatureIntegrand f, double r1, double r2, double z1, double z2) {
  // Room for 714 records of 7 values. That many boxes take 17 + 713 * 34 = 24259 evaluations, so
  // the store fills long before the limit of 500000 is reached.
  constexpr int lenwrk = 5000;
  std::array<double, lenwrk> wk;
  const double a[2] = {r1, z1}, b[2] = {r2, z2};
  double result, relest;
  int nfun, ifail;
  radmul_old(f, 2, a, b, 4, 500000, 1e-9, wk.data(), lenwrk, result, relest, nfun, ifail);
  return result;
}

}  // namespace

// Globally adaptive: the box with the largest error is halved until the summed error relative to
// the result is below eps. ifail is 0 on convergence, 1 at the evaluation limit, 2 when the store
// is full and 3 for rejected arguments, in which case relest and nfun are not set.
void radmul_old(CubatureIntegrand f, int n, const double* a, const double* b, int mincls, int maxcls,
                double eps, double* wk, int lenwrk, double& result, double& relest, int& nfun,
                int& ifail) {
  result = 0;
  ifail = 3;
  if (n != dim || maxcls < mincls || maxcls < rule_evaluations) return;
  double* first = wk;
  first[c_r] = (a[0] + b[0]) / 2;
  first[c_z] = (a[1] + b[1]) / 2;
  first[h_r] = (b[0] - a[0]) / 2;
  first[h_z] = (b[1] - a[1]) / 2;
  rule(f, first);
  nfun = rule_evaluations;
  int boxes = 1;
  result = first[value];
  double total_error = first[error];
  for (;;) {
    relest = result == 0 ? 0.0 : total_error / std::abs(result);
    // Only noted here, so that a result which has just converged in the last free record still
    // returns 0.
    if ((boxes + 1) * rec > lenwrk) ifail = 2;
    if (nfun + 2 * rule_evaluations > maxcls) {
      ifail = relest < eps && nfun >= mincls ? 0 : 1;
      return;
    }
    if (relest < eps && nfun >= mincls) {
      ifail = 0;
      return;
    }
    if (ifail == 2) return;
    // Halve the box of the largest error; one half takes its place, the
    // other is added.
    double* top = wk;
    result -= top[value];
    total_error -= top[error];
    const int ax = static_cast<int>(top[axis]);
    // The copy is taken after the halving and before the centres move, so both halves share the
    // new width: centre 0.5 with half width 0.5 becomes centres 0.25 and 0.75 with half width
    // 0.25.
    double* other = wk + boxes * rec;
    top[h_r + ax] /= 2;
    for (int t = 0; t < rec; ++t) other[t] = top[t];
    top[c_r + ax] -= top[h_r + ax];
    other[c_r + ax] += other[h_r + ax];
    rule(f, top);
    rule(f, other);
    nfun += 2 * rule_evaluations;
    result += top[value] + other[value];
    total_error += top[error] + other[error];
    // The changed root is settled among the old boxes before the new one is counted, since sift_up
    // relies on the rest being a heap already.
    sift_down(wk, boxes, 0);
    ++boxes;
    sift_up(wk, boxes - 1);
  }
}

// Longitudinal integrand, the ring field times the ring radius. The early return for d = 0 also
// keeps a point on the ring itself out of 0 / 0.
double green1(int, const double* x) {
  const RingPoint p = ring_point(x);
  if (p.d == 0) return 0;
  const double m1 = p.aa / p.bb;
  const double g = -p.d * p.rp / (std::sqrt(p.bb) * p.aa);
  // Close to the ring E tends to 1 and its correction is dropped; otherwise the factor is the same
  // polynomial as ep() in ring_green.h.
  if (m1 < 0.001) return g;
  const double l = std::log(m1);
  return g * (1 + m1 * (0.4630106 - 0.245274 * l + (0.1077857 - 0.04125321 * l) * m1));
}

// Radial integrand, again times the ring radius; it is zero on the axis, where the general form
// would divide by r.
double green2(int, const double* x) {
  const double r = integrate.r_pt;
  if (r == 0) return 0;
  RingPoint p = ring_point(x);
  // Keeps the logarithm and the division by m1 finite when a cubature point falls on the ring.
  if (p.aa == 0) p.aa = 1e-15;
  const double m1 = p.aa / p.bb, w = 1 - m1, s = std::sqrt(p.bb), rp = p.rp;
  // Near m1 = 1 both K and E approach pi / 2 and the general form takes the difference of nearly
  // equal terms over a small r, so a series in w replaces it.
  if (m1 > sp(0.999f))
    return pi * rp * (r * (0.5 - 0.125 * w) - rp * w * (0.1875 + 0.046875 * w)) /
           (m1 * p.bb * s);
  static constexpr double ak[5] = {0.0965786196226, 0.0315594316275, 0.0237612248576, 0.0259628884526,
                                   0.00663980111468};
  static constexpr double bk[5] = {0.124999295975, 0.0701487577829, 0.0449838755399, 0.0187516602769,
                                   0.00184723416323};
  static constexpr double ck[5] = {0.443152874726, 0.0575669984841, 0.0317611455247, 0.0306623474572,
                                   0.00765296060328};
  static constexpr double dk[5] = {0.249999202736, 0.0935649078307, 0.0542605244487, 0.0218360211693,
                                   0.00212479182845};
  const double l = std::log(m1);
  double k6 = 1.3862943611198906 - 0.5 * l, e6 = 1, mk = 1;
  for (int k = 0; k < 5; ++k) {
    mk *= m1;
    k6 += mk * (ak[k] - bk[k] * l);
    e6 += mk * (ck[k] - dk[k] * l);
  }
  // Since w = 4 r rp / bb, the factor of e6 equals 2 (r^2 - rp^2 - d^2) / aa, which makes this the
  // radial expression of integrand_mid with the denominators combined.
  return rp * (2 * k6 + (w * r / rp - 2 + w) * e6 / m1) / (4 * r * s);
}

// norm is the reciprocal of the integral of rp over the cell, which turns the integrals into
// charge averages: r1 = 0, r2 = 1, dz = 1 gives norm 2 against an integral of 1/2. The radial part
// must come first, while z_pt still holds z.
void int_ring_com(double r1, double r2, double z1, double z2, double r, double z, double& er,
                  double& ez) {
  const double dz = z2 - z1;
  const double norm = 2 / ((r2 * r2 - r1 * r1) * dz);
  integrate.z_pt = z;
  integrate.r_pt = r;
  er = norm * cubature(green2, r1, r2, z1, z2);
  if (static_cast<float>(z) == static_cast<float>((z1 + z2) / 2)) {
    ez = 0;
  } else if (r >= r1 && z1 - z <= sp(0.01f) * dz) {
    // Extrapolates linearly to z from 0.02 dz and 0.01 dz below it: values 3 and 4 there give 2 *
    // 4 - 3 = 5. z_pt is left at the second shifted position, so later users of the block must set
    // it again.
    integrate.z_pt = z - sp(0.02f) * dz;
    const double q1 = cubature(green1, r1, r2, z1, z2);
    integrate.z_pt = z - sp(0.01f) * dz;
    const double q2 = cubature(green1, r1, r2, z1, z2);
    ez = norm * (2 * q2 - q1);
  } else {
    ez = norm * cubature(green1, r1, r2, z1, z2);
  }
}

}  // namespace vorix
