// The near field of one line charge: the expansion around the projection,
// its closed-form integral and the transverse kernel, checked against
// straight-line quadrature, against the plain integrand integrated
// adaptively, and at a point on the path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fld_fixture.h"
#include "kalindor/fieldlib/fldbunch.h"
#include "kalindor/fieldlib/fldeval.h"
#include "kalindor/fieldlib/fldint.h"

namespace kalindor::testing {
namespace {

constexpr double coulomb = 8987551787.366543;
constexpr double sqrt_2pi = 2.5066282746310002;

using Arc = CirclePath;

// A bunch of 1 C, sigma_z = sigz, cut at 5 sigma, with the given transverse
// method and rms size, on the straight path (arc false) or the circle.
void bunch(bool arc, double gamma, double sigz, int method, double sigr) {
  reset_state();
  StraightPath::install(gamma);
  if (arc) {
    Arc::gamma = gamma;
    fldhok.path = &Arc::path;
  }
  valid_settings();
  const double beta = std::sqrt(1 - 1 / (gamma * gamma));
  finit("sigmat", sigz / (beta * c_light));
  if (sigr > 0) finit("sigmaz", sigr);
  finit("method", method);
  lamini(1, sigz / (beta * c_light), 5);
  pthinv();
}

// The field of the bunch's own line at (t, r), with the tangent at the
// projection.
Fld15 line_field(double t, const Vec3& r) {
  fldprj(r, fldcom.slow, fldcom.shigh, 1e-16);
  double s_p = 0, d_p = 0, beta_p = 0;
  Path11 rec;
  fldprg(s_p, d_p, rec, beta_p);
  Fld15 R;
  fldcrv(t, r, rec[1], {rec[5], rec[6], rec[7]}, R, 0);
  return R;
}

// Largest magnitude of the quantities lo..hi-1.
double scale(const Fld15& q, int lo, int hi) {
  double m = 0;
  for (int i = lo; i < hi; ++i) m = std::fmax(m, std::fabs(q[static_cast<std::size_t>(i)]));
  return m;
}

// On a straight path the curved-path evaluation with its near part equals
// the straight-line quadrature of the moving line, from 1 mm down to inside
// the near interval (0.046 beta c sigmat = 2.3 um here); with the round
// kernel of 5 um at 1 mm, where the profile no longer matters, too.
TEST(NearField, StraightPathMatchesTheMovingLine) {
  struct Case {
    int method;
    double gamma, d, tol;
  };
  // Inside the near interval the piece around the projection comes from the
  // expansion alone, good to a few relacc.
  for (const Case c : {Case{0, 9785, 1e-3, 2e-4}, Case{0, 9785, 20e-6, 2e-4}, Case{0, 9785, 1e-6, 2e-4},
                       Case{0, 30, 1e-6, 2e-4}, Case{2, 9785, 1e-3, 2e-4}}) {
    bunch(false, c.gamma, 50e-6, c.method, 5e-6);
    for (const double x : {0.0, 40e-6}) {
      const Vec3 r{x, c.d, 0};
      const Fld15 curved = line_field(0, r);
      Fld15 line;
      fldlin(0, r, c.gamma, {1, 0, 0}, line, 0);
      const double e = scale(line, 0, 3), b = scale(line, 3, 6);
      for (int q = 0; q < 3; ++q) EXPECT_NEAR(curved[q], line[q], c.tol * e) << q << " d " << c.d << " g " << c.gamma << " x " << x;
      for (int q = 3; q < 6; ++q) EXPECT_NEAR(curved[q], line[q], c.tol * b) << q << " d " << c.d << " g " << c.gamma << " x " << x;
    }
  }
}

// At the centre of the bunch, 1 mm off the path, a sphere sub-bunch of 5 um
// has the line charge's field E_r = 2 lambda(0) / (4 pi eps0 r) = 1.434e17
// V/m, cB_phi = beta E_r, and quantities 1-3 hold E + beta t_p x cB = E_r /
// gamma^2 radially.
TEST(NearField, BunchCentreFieldOfTheSphereSubBunch) {
  const double gamma = 9785, sigz = 50e-6, r0 = 1e-3;
  bunch(false, gamma, sigz, 2, 5e-6);
  const Fld15 R = line_field(0, {0, r0, 0});
  const double er = 2 * (1 / (sqrt_2pi * sigz)) * coulomb / r0;
  EXPECT_NEAR(er, 1.434e17, 1e-3 * 1.434e17);
  const double beta = std::sqrt(1 - 1 / (gamma * gamma));
  EXPECT_NEAR(R[5], beta * er, 1e-3 * er);
  EXPECT_NEAR(R[1], er / (gamma * gamma), 1e-3 * er / (gamma * gamma));
  EXPECT_NEAR(R[0], 0, 1e-3 * er / (gamma * gamma));
}

// In the bend, the near part subtracted from the integrand and added back
// in closed form gives the adaptive integral of the plain integrand over the
// retardation range, at points 0.5 and 3 sigma off the path, inside and
// outside the circle.
TEST(NearField, ExpansionCancelsAgainstThePlainIntegrand) {
  const double sigz = 50e-6;
  for (const double off : {0.5, 3.0, -3.0}) {
    bunch(true, 1000, sigz, 0, 0);
    const double sp = 0.5, d = off * sigz;
    Path11 rec;
    Arc::path(sp, 31, rec);
    const Vec3 r{rec[2] - d * rec[6], rec[3] + d * rec[5], 0}, t_p{rec[5], rec[6], 0};
    const double t = sp / (Arc::beta() * c_light);
    fldprj(r, fldcom.slow, fldcom.shigh, 1e-16);
    const double cs = c_light * fldcom.sigmat;
    f12ini(t, r, fldcom.slow - fldcom.rintma, cs * 5 + fldcom.shigh, 5.1 * fldcom.sigmat, 0, cs / 20);
    fldexp(t, r, 1000, t_p, fldcom.sigmat, 5, 1e-4);
    bool inside = false, near = true;
    double s1x = 0, s2x = 0, a = 0, b = 0;
    expinf(inside, s1x, s2x, near, a, b);
    ASSERT_TRUE(inside);
    ASSERT_FALSE(near);
    ASSERT_LT(s1x, sp);
    Fld15 split{};
    fldsng(split);
    pnttab(t, r);
    fldsum(split);
    // The plain integrand on pieces graded towards the projection.
    double s1 = 0, s2 = 0;
    f12get(s1, s2);
    std::vector<double> edges{s1, s2};
    for (double w = std::fabs(d); sp - w > s1 || sp + w < s2; w *= 2) {
      if (sp - w > s1) edges.push_back(sp - w);
      if (sp + w < s2) edges.push_back(sp + w);
    }
    edges.push_back(sp);
    std::sort(edges.begin(), edges.end());
    Fld15 plain{};
    double values[15], total[15], errsum[15];
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
      intspc(edges[i], edges[i + 1], fldin0, 15, values, intnrm, total, errsum);
      for (int m = 0; m < 15; ++m) plain[m] += values[m];
    }
    const double e = scale(plain, 0, 3), cb = scale(plain, 3, 6);
    for (int q = 0; q < 3; ++q) EXPECT_NEAR(split[q], plain[q], 1e-4 * e) << q << " off " << off;
    for (int q = 3; q < 6; ++q) EXPECT_NEAR(split[q], plain[q], 1e-4 * cb) << q << " off " << off;
    for (const int q : {6, 10}) EXPECT_NEAR(split[q], plain[q], 1e-4 * std::fabs(plain[q])) << q << " off " << off;
  }
}

// With the round kernel a point exactly on the path has a finite field,
// the limit of points approaching it.
TEST(NearField, PointOnThePathIsTheLimitOfPointsBeside) {
  bunch(true, 1000, 50e-6, 2, 5e-6);
  const double sp = 0.5;
  Path11 rec;
  Arc::path(sp, 31, rec);
  const double t = (sp + 20e-6) / (Arc::beta() * c_light);
  const Fld15 on = line_field(t, {rec[2], rec[3], 0});
  for (double q : on) EXPECT_TRUE(std::isfinite(q));
  EXPECT_NE(on[0], 0);
  const Fld15 beside = line_field(t, {rec[2] - 1e-9 * rec[6], rec[3] + 1e-9 * rec[5], 0});
  const double e = scale(on, 0, 3);
  for (int q = 0; q < 3; ++q) EXPECT_NEAR(on[q], beside[q], 1e-3 * e) << q;
  EXPECT_NEAR(on[6], beside[6], 1e-5 * std::fabs(on[6]));
}

// A projection outside the retardation range takes the plain integrand.
TEST(NearField, ProjectionOutsideTheRangeIsNotExpanded) {
  bunch(true, 1000, 50e-6, 0, 0);
  const Vec3 r{0, 1e-6, 0};
  // The bunch has not reached the observation point yet.
  const double t = -1e-3 / (Arc::beta() * c_light);
  fldprj(r, fldcom.slow, fldcom.shigh, 1e-16);
  const double cs = c_light * fldcom.sigmat;
  f12ini(t, r, fldcom.slow - fldcom.rintma, cs * 5 + fldcom.shigh, 5.1 * fldcom.sigmat, 0, cs / 20);
  fldexp(t, r, 1000, {1, 0, 0}, fldcom.sigmat, 5, 1e-4);
  bool inside = true, near = true;
  double s1x = 0, s2x = 0, a = 0, b = 0;
  expinf(inside, s1x, s2x, near, a, b);
  EXPECT_FALSE(inside);
  EXPECT_FALSE(near);
  double s1 = 0, s2 = 0;
  f12get(s1, s2);
  ASSERT_LT(s2, 0);
  Fld15 q, q0;
  for (const double s : {s1, 0.5 * (s1 + s2), s2}) {
    fldint(s, q);
    fldin0(s, q0);
    for (int m = 0; m < 15; ++m) EXPECT_DOUBLE_EQ(q[m], q0[m]) << m;
  }
}

}  // namespace
}  // namespace kalindor::testing
