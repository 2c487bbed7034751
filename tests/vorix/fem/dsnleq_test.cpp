#include "vorix/fem/dsnleq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fem_mesh.h"
#include "vorix/core/act_par.h"
#include "vorix/core/hashsteps.h"
#include "vorix/core/state.h"
#include "vorix/fem/hash.h"

namespace vorix::test {
namespace {

// Points at which the test functions were called, for the tests that look
// at the solver's steps.
std::vector<std::vector<double>> nleq_calls;

// The circle of radius 2 about the origin and the line y = x/2 + 1.
void circle_line(int n, const double* x, double* f, int& k) {
  nleq_calls.push_back({x, x + n});
  if (k == 1) f[0] = x[0] * x[0] + x[1] * x[1] - 4;
  else f[1] = x[1] - x[0] / 2 - 1;
}
void constant(int n, const double* x, double* f, int& k) { f[k - 1] = 1; }
void shifted(int n, const double* x, double* f, int& k) {  // x(i) = 100 i
  nleq_calls.push_back({x, x + n});
  f[k - 1] = x[k - 1] - 100 * k;
}
// Stops the solver at its 6th call, the first of the second iteration.
void stop_in_second(int n, const double* x, double* f, int& k) {
  nleq_calls.push_back({x, x + n});
  if (nleq_calls.size() == 6) {
    k = -3;
    return;
  }
  f[k - 1] = std::exp(x[k - 1]) - 2;
}

class Dsnleq : public testing::Test {
 protected:
  void SetUp() override {
    nleq_calls.clear();
  }
};

TEST_F(Dsnleq, SolvesASmallSystem) {
  double x[2] = {1, 1}, f[2];
  int info = -99;
  dsnleq(2, x, f, 1e-12, 1e-12, 200, 0, info, circle_line);
  EXPECT_GE(info, 1);
  EXPECT_LE(info, 3);
  // x^2 + (x/2 + 1)^2 = 4: 5 x^2 + 4 x - 12 = 0, x = 6/5.
  EXPECT_NEAR(x[0], 1.2, 1e-10);
  EXPECT_NEAR(x[1], 1.6, 1e-10);
}

TEST_F(Dsnleq, StartAtTheRootEndsAfterOneIteration) {
  double x[2] = {1.2, 1.6}, f[2];
  int info = 0;
  dsnleq(2, x, f, 1e-9, 1e-12, 200, 0, info, circle_line);
  EXPECT_EQ(info, 1);
  EXPECT_EQ(nleq_calls.size(), 5u);  // n (n + 3)/2 calls make one iteration
  // With iprt the iterate is printed at the start of the iteration.
  testing::internal::CaptureStdout();
  dsnleq(2, x, f, 1e-9, 1e-12, 200, 1, info, circle_line);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "     1     0.12000000000000D+01\n     2     0.16000000000000D+01\n");
}

TEST_F(Dsnleq, OutcomeCodes) {
  double x[2] = {0.5, 0.5}, f[2];
  int info = -1;
  dsnleq(2, x, f, 1e-6, 1e-6, 200, 0, info, constant);
  EXPECT_EQ(info, 5);  // no row of the Jacobian
  dsnleq(0, x, f, 1e-6, 1e-6, 200, 0, info, constant);
  EXPECT_EQ(info, 0);
  dsnleq(2, x, f, 0, 1e-6, 200, 0, info, constant);
  EXPECT_EQ(info, 0);
  dsnleq(2, x, f, 1e-6, -1, 200, 0, info, constant);
  EXPECT_EQ(info, 0);
  // Two evaluations allowed, five made in the first iteration.
  x[0] = 3;
  x[1] = -2;
  dsnleq(2, x, f, 1e-12, 1e-12, 2, 0, info, circle_line);
  EXPECT_EQ(info, 4);
}

// sub setting k to -3 ends the solver with info -3 and x as after the last
// completed iteration.
TEST_F(Dsnleq, SubStopsTheSolver) {
  double x[2] = {0, 0}, f[2];
  int info = 0;
  dsnleq(2, x, f, 1e-12, 1e-12, 200, 0, info, stop_in_second);
  EXPECT_EQ(info, -3);
  ASSERT_EQ(nleq_calls.size(), 6u);
  EXPECT_EQ(x[0], nleq_calls[5][0]);  // the point of the second iteration
  EXPECT_EQ(x[1], nleq_calls[5][1]);
  EXPECT_NE(x[0], 0);
}

// A zero start: the differences are taken H = EPS (2^-26 and one unit) from
// it, and the first step is bounded by DELTA = 10.
TEST_F(Dsnleq, ZeroStartTakesUnitScale) {
  double x[2] = {0, 0}, f[2];
  int info = 0;
  dsnleq(2, x, f, 1e-9, 1e-12, 200, 0, info, shifted);
  const double eps = std::ldexp(1.0, -26) * (1 + std::ldexp(1.0, -52));
  ASSERT_GE(nleq_calls.size(), 6u);
  EXPECT_EQ(nleq_calls[1][0], eps);
  EXPECT_EQ(nleq_calls[1][1], 0);
  // The first trial point W after both rows: each component moved by at
  // most 10 (an orthogonal basis of length H, steps of at most DELTA/H).
  const double step = std::hypot(nleq_calls[5][0], nleq_calls[5][1]);
  EXPECT_GT(step, 9.99);
  EXPECT_LT(step, 10 * std::sqrt(2.0) + 1e-9);
  EXPECT_GE(info, 1);
  EXPECT_LE(info, 3);
  EXPECT_NEAR(x[0], 100, 1e-7);
  EXPECT_NEAR(x[1], 200, 1e-7);
}

TEST(NleqMopt, TableAndTheRuleBeyondIt) {
  struct Case {
    int n0, n1, mopt;
  };
  for (const Case& c : {Case{1, 1, 1}, Case{2, 2, 2}, Case{3, 5, 3}, Case{6, 8, 4}, Case{9, 12, 5},
                        Case{281, 288, 48}, Case{289, 289, 49}})
    for (int n = c.n0; n <= c.n1; ++n) EXPECT_EQ(nleq_mopt(n), c.mopt) << "n " << n;
  // The maximiser of log(m + 1)/(n + 2m + 1) beyond the table.
  for (int n : {289, 400, 1000}) {
    const int m = nleq_mopt(n);
    const auto ratio = [n](int k) { return std::log(k + 1.0) / (n + 2 * k + 1); };
    EXPECT_GT(ratio(m), ratio(m + 1)) << n;
    EXPECT_GE(ratio(m), ratio(m - 1)) << n;
  }
  for (int n = 2; n < 288; ++n) EXPECT_LE(nleq_mopt(n), nleq_mopt(n + 1));
}

// Curved element of a bulging side: corners (z, r) 1 = (0, 1), 2 = (0.5, 0)
// (apex), 3 = (1, 1.2); the side bulges by t (1 - t)(0.3 + 0.2 t) in r and
// t (1 - t)(0.1 - 0.1 t) in z.
class InCurved : public testing::Test {
 protected:
  static constexpr double cb[4] = {0.3, 0.2, 0.1, -0.1};
  void SetUp() override {
    fem_alloc(1, 1, 1);
    FemMesh m;
    m.cur.push_back({{0, 0.5, 1}, {1, 0, 1.2}, {cb[0], cb[1], cb[2], cb[3]}});
    fem_store(1, m);
  }
  void TearDown() override { reset_state(); }
  // The map of the element at (xi, eta).
  static void map(double xi, double eta, double& r, double& z) {
    const double b = eta * (1 - xi - eta);
    r = 1 + (0 - 1) * xi + (1.2 - 1) * eta + b * (cb[0] + cb[1] * eta);
    z = 0 + 0.5 * xi + 1 * eta + b * (cb[2] + cb[3] * eta);
  }
};

TEST_F(InCurved, SolvesBackTheLocalCoordinates) {
  double r, z;
  map(0.2, 0.5, r, z);
  ASSERT_EQ(in_curved(1, r, z, 1), 1);
  EXPECT_NEAR(act_par.xsi, 0.2, 1e-6);
  EXPECT_NEAR(act_par.eta, 0.5, 1e-6);
  // The same through dsnleq and mapp from the element's start point.
  double x[2] = {0.33329999446868896, 0.33329999446868896}, f[2];
  int info = 0;
  dsnleq(2, x, f, 1e-06, 1e-06, 200, 0, info, mapp);
  EXPECT_GE(info, 1);
  EXPECT_LE(info, 3);
  EXPECT_NEAR(x[0], 0.2, 1e-6);
  EXPECT_NEAR(x[1], 0.5, 1e-6);
}

TEST_F(InCurved, PointsBetweenChordAndArcAndCorners) {
  // Between the chord from corner 1 to 3 and the bulging side.
  double r, z;
  map(0.01, 0.5, r, z);
  const double chord_r = 1 + 0.2 * (z - 0) / 1;
  ASSERT_GT(r, chord_r);
  ASSERT_EQ(in_curved(1, r, z, 1), 1);
  EXPECT_GE(act_par.xsi, 0);
  EXPECT_NEAR(act_par.xsi, 0.01, 1e-6);
  // Beyond the side: the solve gives xi < 0.
  map(-0.02, 0.5, r, z);
  EXPECT_EQ(in_curved(1, r, z, 1), 0);
  // Corner 3 (eta = 1) is not in the element; a point near it is.
  EXPECT_EQ(in_curved(1, 1.2, 1, 1), 0);
  map(0.001, 0.99, r, z);
  EXPECT_EQ(in_curved(1, r, z, 1), 1);
  // Outside the straight side 1-2 the two-side test rejects at once.
  act_par.xsi = -7;
  EXPECT_EQ(in_curved(1, 0.5, -0.2, 1), 0);
  EXPECT_EQ(act_par.xsi, -7);
}

// A curved element whose solve does not converge (corners in one point: no
// Jacobian, info 5) holds no point beside its own, and the location goes on
// to the next entry of the cell.
TEST_F(InCurved, FailedSolveLeavesThePointToTheNextEntry) {
  fem_alloc(1, 1, 1);
  FemMesh m;
  m.tri.push_back({{0, 1, 0}, {0, 0, 1}});
  m.cur.push_back({{0.2003, 0.2003, 0.2003}, {0.2003, 0.2003, 0.2003}, {0, 0, 0, 0}});
  fem_store(1, m);
  settrihash(1);
  const double z = 0.2012, r = 0.205;
  EXPECT_EQ(in_curved(1, r, z, 1), 0);
  // The point's cell, listed as (curved element 1, triangle 1).
  Femcavity& f = femcavity;
  const int iz = hash_cell(z * hashsteps.hash_dzinv(1), hash_nz);
  const int ir = hash_cell(r * hashsteps.hash_drinv(1), hash_nr);
  const int p = f.mytri(iz, ir, 1, 1);
  ASSERT_EQ(f.mytri(iz, ir, 2, 1), p + 1);
  f.myhash(p, 1) = -1;
  f.myhash(p + 1, 1) = 1;
  f.mytri(iz, ir, 2, 1) = p + 1;
  EXPECT_EQ(ifind_triang(r, z, 1), 1);
}

}  // namespace
}  // namespace vorix::test
