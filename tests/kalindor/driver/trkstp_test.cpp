// The tracking step: passes and comparisons per phase, the step error, the
// stored forces and a failing force evaluation, with a known force in
// place of forcei; and the closed-form push without force against the Runge-Kutta one.
#include "kalindor/driver/trkstp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "kalindor/motion/push.h"
#include "kalindor/driver/tracker.h"
#include "kalindor/forces/forces.h"
#include "lattice_fixture.h"

namespace kalindor {
namespace {

using namespace kalindor::testing;

// The known force: a longitudinal pull proportional to the particle's X and
// to the method code (so that passes and methods differ), or a purely
// transverse one (momenta stay as they are).
struct Calls {
  std::map<int, int> per_method;
  bool transverse = false;
  bool fail = false;
  int bad_particle = 0;  // its longitudinal force is not a number
  int bad_from = 0;      // from this call of the method on (0: every call)
};
Calls calls;

void known_force(int method, fortio::Array<double, 2>& xph, fortio::Array<int, 2>&, double,
                 fortio::Array<double, 2>& f, int& err) {
  const int n = ptccom.npart;
  calls.per_method[method] += 1;
  for (int i = 1; i <= n; ++i) {
    f(1, i) = calls.transverse ? 0 : 1e-2 * method * xph(1, i);
    f(2, i) = calls.transverse ? 1e-3 : 0;
    f(3, i) = 0;
  }
  if (calls.bad_particle && calls.per_method[method] >= calls.bad_from) f(1, calls.bad_particle) = std::nan("");
  if (calls.fail) err = 1;
}

// A bunch of 5 particles spread along X and in momentum, in a drift.
void setup(int method, int maxit, bool prec) {
  reset_state();
  int err = 0;
  trkini(err);
  calls = Calls{};
  trkfrc.evaluate = known_force;
  frccom.frctyp = method;
  stpcom.maxit = maxit;
  stpcom.lprec = prec;
  stpcom.error_per_ct = 1e-30;  // never satisfied: every comparison is made
  bunch(5, 100.0);
  for (int i = 1; i <= 5; ++i) {
    ptccom.xph(1, i) = 1e-3 * (i - 3);
    ptccom.xph(4, i) = 100 * (1 + 1e-3 * (i - 3));
    ptccom.xph(7, i) = 1e-12;
  }
}

struct Stepped {
  std::string out;
  double step_error = 0;
  int err = 0;
};
Stepped step_to(double ct) {
  Stepped s;
  ::testing::internal::CaptureStdout();
  trkadv(ct, s.step_error, s.err);
  s.out = ::testing::internal::GetCapturedStdout();
  return s;
}

size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

const std::string plain = "\n                    step_error/step_time=";
const std::string predictor = "\n                *** step_error/step_time=";

TEST(TrackingStep, MethodNonePushesOnceWithoutForces) {
  setup(frc_none, 3, true);
  const double beta = beta_of(100.0);
  const Stepped s = step_to(0.5);
  EXPECT_EQ(s.err, 0);
  EXPECT_EQ(s.out, "");
  EXPECT_EQ(s.step_error, 0);
  EXPECT_TRUE(calls.per_method.empty());
  EXPECT_EQ(ptccom.ctptcl, 0.5);
  EXPECT_NEAR(ptccom.xph(1, 3), 0.5 * beta, 1e-14);
}

struct PhaseCase {
  int method, maxit;
  bool prec;
  std::map<int, int> calls;  // force evaluations per method code in one step (after the zero step)
  int plain_lines, predictor_lines;
};

TEST(TrackingStep, PassesAndComparisonsPerPhase) {
  for (const PhaseCase& c : {
           // projected: the predictor is the method itself, one phase
           PhaseCase{frc_projected, 1, true, {{frc_projected, 2}}, 1, 0},
           PhaseCase{frc_projected, 3, false, {{frc_projected, 4}}, 3, 0},
           // csr with pre-conditioning: the cheaper method predicts, then the main phase
           PhaseCase{frc_csr_p_to_p, 1, true, {{frc_csr_g_to_p, 2}, {frc_csr_p_to_p, 1}}, 1, 1},
           PhaseCase{frc_csr_p_to_m, 2, true, {{frc_csr_g_to_m, 3}, {frc_csr_p_to_m, 2}}, 2, 2},
           PhaseCase{frc_csr_g_to_p, 1, true, {{frc_projected, 2}, {frc_csr_g_to_p, 1}}, 1, 1},
           // without pre-conditioning only the main phase
           PhaseCase{frc_csr_g_to_m, 3, false, {{frc_csr_g_to_m, 3}}, 3, 0},
       }) {
    setup(c.method, c.maxit, c.prec);
    // The zero-length first step of a run evaluates the start forces only.
    const Stepped zero = step_to(0.0);
    EXPECT_EQ(zero.out, "") << c.method;
    EXPECT_EQ(calls.per_method[c.method], 1) << c.method;
    calls.per_method.clear();
    const Stepped s = step_to(0.4);
    EXPECT_EQ(s.err, 0);
    std::map<int, int> got;
    for (auto [m, n] : calls.per_method)
      if (n) got[m] = n;
    EXPECT_EQ(got, c.calls) << "method " << c.method << " maxit " << c.maxit;
    const std::string out = "\n" + s.out;
    EXPECT_EQ(count(out, plain), static_cast<size_t>(c.plain_lines)) << s.out;
    EXPECT_EQ(count(out, predictor), static_cast<size_t>(c.predictor_lines)) << s.out;
    if (c.maxit == 1) {
      EXPECT_GT(s.step_error, 0) << c.method;
    }
    // The accepted forces at the end stay stored: the next step starts from them.
    EXPECT_EQ(frcbuf.tmeth, 0.4);
    EXPECT_EQ(frcbuf.tprd, 0.4);
  }
}

TEST(TrackingStep, EqualMomentaAcceptTheFirstComparison) {
  setup(frc_projected, 3, true);
  calls.transverse = true;
  for (int i = 1; i <= 5; ++i) ptccom.xph(4, i) = 100;
  const Stepped s = step_to(0.4);
  EXPECT_EQ(count("\n" + s.out, plain), 1u) << s.out;
  EXPECT_EQ(s.step_error, 0);
}

TEST(TrackingStep, StoredForcesAreReusedUntilForgotten) {
  setup(frc_projected, 1, true);
  step_to(0.0);
  step_to(0.0);
  EXPECT_EQ(calls.per_method[frc_projected], 1);  // the same c*t: no new evaluation
  frcinv();
  EXPECT_EQ(frcbuf.tprd, undefined_real);
  EXPECT_EQ(frcbuf.tmeth, undefined_real);
  step_to(0.0);
  EXPECT_EQ(calls.per_method[frc_projected], 2);
}

TEST(TrackingStep, FailingForceEvaluationEndsTheStep) {
  for (int method : {frc_projected, frc_csr_p_to_m}) {
    setup(method, 3, true);
    step_to(0.0);
    calls.fail = true;
    const std::vector<double> before{ptccom.xph(1, 1), ptccom.xph(1, 5)};
    const Stepped s = step_to(0.3);
    EXPECT_EQ(s.err, 1) << method;
    EXPECT_EQ(ptccom.ctptcl, 0.0) << method;
    EXPECT_EQ(ptccom.xph(1, 1), before[0]);
    EXPECT_EQ(ptccom.xph(1, 5), before[1]);
    EXPECT_EQ(count(s.out, "step_error"), 0u) << s.out;
  }
}

// A step that leaves a force or a particle coordinate that is not a finite
// number ends with err = 1, naming the first such particle and what is
// wrong with it; a charge that is not a number is no part of the check.
TEST(TrackingStep, NonFiniteForceOrStateNamesTheFirstParticle) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  struct Bad {
    int particle, row;  // a row of xph at the start of the step, 0 for none
    double value;
    int bad_force;  // particle whose force is not a number, 0 for none
    const char* message;  // "" when the step succeeds
    int bad_from = 0;     // the force is not a number from this evaluation on (4: the last of the step)
  };
  for (const Bad& c : {
           Bad{0, 0, 0, 0, ""},
           Bad{3, 7, nan, 0, ""},
           Bad{0, 0, 0, 4, "the self-force of particle 4 is not finite"},
           // only the forces at the end of the step, the bunch finite
           Bad{0, 0, 0, 3, "the self-force of particle 3 is not finite", 4},
           Bad{2, 4, inf, 0, "the momentum of particle 2 is not finite"},
           Bad{5, 3, nan, 0, "the position or direction of particle 5 is not finite"},
           Bad{1, 3, -inf, 0, "the position or direction of particle 1 is not finite"},
           Bad{4, 4, inf, 2, "the self-force of particle 2 is not finite"},
           Bad{2, 2, nan, 3, "the position or direction of particle 2 is not finite"},
       }) {
    setup(frc_projected, 2, true);
    step_to(0.0);
    if (c.row) ptccom.xph(c.row, c.particle) = c.value;
    calls.bad_particle = c.bad_force;
    calls.bad_from = c.bad_from;
    const Stepped s = step_to(0.3);
    const std::string what = std::to_string(c.particle) + "/" + std::to_string(c.row) + "/" +
                             std::to_string(c.bad_force);
    if (*c.message == 0) {
      EXPECT_EQ(s.err, 0) << what;
      EXPECT_EQ(ptccom.ctptcl, 0.3) << what;
      EXPECT_EQ(count(s.out, "not finite"), 0u) << s.out;
    } else {
      EXPECT_EQ(s.err, 1) << what;
      EXPECT_EQ(ptccom.ctptcl, 0.0) << what;
      EXPECT_EQ(count(s.out, std::string("error in trkadv: ") + c.message), 1u) << s.out;
      EXPECT_EQ(count(s.out, "not finite"), 1u) << s.out;
    }
  }
}

// steper against the closed form: every particle of B shifted by (dx, dy)
// and its momentum by dp from A.
TEST(StepError, RelativeToTheRmsLengthAndMomentumSpread) {
  const int n = 4;
  fortio::Array<double, 2> a({1, 7}, {1, n}), b({1, 7}, {1, n});
  fortio::Array<int, 1> flags({1, n});
  const double th = 0.3, c = std::cos(th), s = std::sin(th);
  const double along[n] = {0, 1e-3, -1e-3, 2e-3};
  const double mom[n] = {10, 10.5, 9.5, 10};
  for (int i = 1; i <= n; ++i) {
    a(1, i) = along[i - 1] * c;
    a(2, i) = along[i - 1] * s;
    a(4, i) = mom[i - 1];
    a(5, i) = th;
    a(3, i) = a(6, i) = a(7, i) = 0;
    flags(i) = 1;
  }
  const double dx = 2e-6, dy = -1e-6, dp = 0.01;
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= 7; ++j) b(j, i) = a(j, i);
    b(1, i) += dx;
    b(2, i) += dy;
    b(4, i) += dp;
  }
  auto sd = [](const double* v, int m) {
    double s1 = 0, s2 = 0;
    for (int i = 0; i < m; ++i) {
      s1 += v[i];
      s2 += v[i] * v[i];
    }
    return std::sqrt(s2 / m - (s1 / m) * (s1 / m));
  };
  double e_pos = 0, e_mom = 0;
  steper(n, a, b, flags, e_pos, e_mom);
  EXPECT_NEAR(e_pos, std::hypot(dx, dy) / sd(along, n), 1e-9);
  EXPECT_NEAR(e_mom, dp / sd(mom, n), 1e-9);

  // Flags: particle 4 left out.
  flags(4) = 0;
  steper(n, a, b, flags, e_pos, e_mom);
  EXPECT_NEAR(e_pos, std::hypot(dx, dy) / sd(along, 3), 1e-9);

  // No spread in momentum: no error.
  for (int i = 1; i <= n; ++i) b(4, i) = 10;
  steper(n, a, b, flags, e_pos, e_mom);
  EXPECT_EQ(e_pos, 0);
  EXPECT_EQ(e_mom, 0);
  // No spread along the reference direction (particles side by side): no error.
  fortio::Array<double, 2> a2 = a, b2 = b;
  for (int i = 1; i <= n; ++i) {
    a2(5, i) = b2(5, i) = 0;
    a2(1, i) = b2(1, i) = 0;
    a2(2, i) = b2(2, i) = 0.01 * i;
    a2(4, i) = mom[i - 1];
    b2(4, i) = mom[i - 1] + dp;
    b2(2, i) += dy;
  }
  steper(n, a2, b2, flags, e_pos, e_mom);
  EXPECT_EQ(e_pos, 0);
  EXPECT_EQ(e_mom, 0);
  // No flagged particle.
  for (int i = 1; i <= n; ++i) flags(i) = 0;
  steper(n, a2, b2, flags, e_pos, e_mom);
  EXPECT_EQ(e_pos, 0);
  EXPECT_EQ(e_mom, 0);
}

// Without self-force a drift and a bend are pushed in closed form; the
// Runge-Kutta push with zero forces gives the same bunch to rounding.
TEST(TrackingStep, ClosedFormPushWithoutForceMatchesTheRungeKuttaPush) {
  drift(0.5);
  bend(3.0, 1.0);
  bend(-2.0, 0.4);
  drift(0.7);
  bunch(4, 50.0);
  for (int i = 1; i <= 4; ++i) {
    ptccom.xph(1, i) = 1e-3 * (i - 2);
    ptccom.xph(2, i) = 2e-4 * (i - 3);
    ptccom.xph(3, i) = 1e-4 * i;
    ptccom.xph(4, i) = 50 * (1 + 0.01 * (i - 2));
    ptccom.xph(5, i) = 1e-3 * (i - 2);
    ptccom.xph(6, i) = 5e-4 * (2 - i);
  }
  int err = 0;
  inila2(err);
  ASSERT_EQ(err, 0);
  fortio::Array<double, 2> x2 = ptccom.xph;
  fortio::Array<int, 2> i2 = ptccom.iph;
  fortio::Array<double, 2> zero({1, 3}, {1, 4});
  zero.fill(0);
  for (double ct = 0; ct < 3.0; ct += 0.25) {
    trkbch(4, ptccom.xph, ptccom.iph, ct, ct + 0.25, 0, 1, zero, zero, false);
    trkbch(4, x2, i2, ct, ct + 0.25, ct, ct + 0.25, zero, zero, true);
  }
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(ptccom.iph(1, i), i2(1, i)) << i;
    EXPECT_EQ(ptccom.iph(1, i), 5) << i;  // past the last boundary
    for (int j = 1; j <= 6; ++j) EXPECT_NEAR(ptccom.xph(j, i), x2(j, i), 1e-12 * (1 + std::fabs(x2(j, i)))) << j << " " << i;
  }
}

}  // namespace
}  // namespace kalindor

namespace kalindor {
namespace {

// In a straight region the push with forces takes the direction's sines and
// cosines from the last stage while they have not changed: the particle ends
// where rkdumb with eqmstr takes it, to the last bit.
TEST(TrackingStep, StraightPushWithForcesIsTheRungeKuttaPushBitForBit) {
  using namespace kalindor::testing;
  for (bool transverse : {false, true}) {
    reset_state();
    bunch(1, 20.0);
    ptccom.xph(5, 1) = 0.01;
    ptccom.xph(6, 1) = -0.002;
    fortio::Array<double, 2> fa({1, 3}, {1, 1}), fb({1, 3}, {1, 1});
    fa(1, 1) = 0.3;
    fb(1, 1) = -0.1;
    fa(2, 1) = fb(2, 1) = transverse ? 1e-3 : 0;
    fa(3, 1) = transverse ? -2e-3 : 0;
    fb(3, 1) = 0;
    double y[6];
    for (int j = 0; j < 6; ++j) y[j] = ptccom.xph(j + 1, 1);
    const double t_end = 0.37;
    // The field record of a field-free straight region with these forces.
    double rec[nfield] = {};
    rec[0] = 0;
    rec[1] = t_end;
    for (int j = 0; j < 3; ++j) {
      rec[2 + j] = fa(j + 1, 1);
      rec[5 + j] = fb(j + 1, 1);
    }
    const double beta = std::sqrt(1 / (1 / (y[3] * y[3]) + 1));
    const int nsub = static_cast<int>(std::fabs(beta * std::cos(y[5]) * t_end) / 0.04) + 1;
    rkdumb(y, 6, 0, t_end, nsub, eqmstr, rec, nfield);
    trkbch(1, ptccom.xph, ptccom.iph, 0, t_end, 0, t_end, fa, fb, true);
    for (int j = 0; j < 6; ++j) EXPECT_EQ(ptccom.xph(j + 1, 1), y[j]) << j << " transverse " << transverse;
  }
}

}  // namespace
}  // namespace kalindor
