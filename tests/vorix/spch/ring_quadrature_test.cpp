// The ring-cell field by cubature over the whole cell against the field that
// int_ring takes by its method choice, and the argument checks and stopping
// rules of the cubature.
#include "vorix/spch/ring_quadrature.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "vorix/core/integrate.h"
#include "vorix/core/state.h"
#include "vorix/spch/ring_integrals.h"

namespace vorix {
namespace {

constexpr double mm = 1e-3;

// The points of every method of int_ring (cell bounds and point in mm),
// within 1e-3 of the field's magnitude.  Just above the upper face int_ring
// extrapolates Ez from outside the cell, int_ring_com from inside it, across
// the face where the slope of Ez jumps with the charge density: there they
// differ by about 1 %.
TEST(IntRingCom, AgreesWithIntRing) {
  struct Case {
    const char* what;
    double r1, r2, z1, z2, r, z;
    double tol = 1e-3;
  } cases[] = {
      {"far thin cell", 1.0, 1.2, 0, 1, 0.5, 7.0},
      {"Gauss-Legendre, one pair", 1, 2, 0, 1, 2.5, -1.0},
      {"Gauss-Legendre, three pairs along z", 1, 1.5, 0, 2, 3.0, -1.0},
      {"Gauss-Legendre, two pairs along r", 1, 3, 0, 0.6, 4.0, -0.4},
      {"adaptive A, inside a flat cell", 1, 3, 0, 0.5, 2.0, 0.3},
      {"adaptive A, beside a flat cell", 1, 3, 0, 0.5, 3.2, 0.8},
      {"adaptive A, just above the upper face", 1, 3, 0, 0.5, 2.0, 0.502, 1.5e-2},
      {"adaptive A, just below the lower face", 1, 3, 0, 0.5, 2.0, -0.002},
      {"adaptive B, in the hole below", 1, 2, 0, 1, 0.7, -0.5},
      {"adaptive B, inside", 1, 2, 0, 1, 1.5, 0.8},
      {"adaptive C, above a long thin cell", 1, 1.1, 0, 1, 2.0, 1.5},
      {"midplane in the hole of a long cell", 1, 2, 0, 1, 0.5, 0.5},
      {"midplane of a long cell, inside", 0, 1, 0, 4, 0.5, 2.0},
      {"midplane of a long cell, outside", 0, 1, 0, 4, 3.0, 2.0},
      {"on the axis above a solid cylinder", 0, 1, 0, 1, 0, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_state();
    double er, ez, er_c, ez_c;
    int_ring(c.r1 * mm, c.r2 * mm, c.z1 * mm, c.z2 * mm, c.r * mm, c.z * mm, er, ez);
    int_ring_com(c.r1 * mm, c.r2 * mm, c.z1 * mm, c.z2 * mm, c.r * mm, c.z * mm, er_c, ez_c);
    const double mag = std::hypot(er, ez);
    EXPECT_NEAR(er_c, er, c.tol * mag);
    EXPECT_NEAR(ez_c, ez, c.tol * mag);
    EXPECT_EQ(integrate.r_pt, c.r * mm);
  }
  // In the midplane no longitudinal cubature runs; on the axis no radial field.
  double er, ez;
  int_ring_com(1 * mm, 2 * mm, 0, 1 * mm, 1.5 * mm, 0.5 * mm, er, ez);
  EXPECT_EQ(ez, 0.0);
  EXPECT_EQ(integrate.z_pt, 0.5 * mm);
  int_ring_com(1 * mm, 2 * mm, 0, 1 * mm, 0, 3 * mm, er, ez);
  EXPECT_EQ(er, 0.0);
  EXPECT_GT(ez, 0.0);  // pointing away from the cell
}

int evaluations = 0;
double counted(int, const double* x) {
  ++evaluations;
  return x[0] * x[0] + 3 * x[1];  // integrated exactly by the degree-7 rule
}
double peaked(int, const double* x) {
  ++evaluations;
  return 1 / (1e-6 + x[0] * x[0] + x[1] * x[1]);
}

// Only the dimension 2 is served; an evaluation budget below one rule or
// below mincls is refused before any evaluation.
TEST(RadmulOld, RefusesInvalidArguments) {
  std::array<double, 5000> wk{};
  const double a[2] = {0, 0}, b[2] = {1, 1};
  struct Case {
    int n, mincls, maxcls;
  } cases[] = {{1, 4, 500000}, {3, 4, 500000}, {16, 4, 500000}, {2, 4, 16}, {2, 100, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << " mincls " << c.mincls << " maxcls " << c.maxcls);
    evaluations = 0;
    double result = 7, relest;
    int nfun, ifail = 0;
    radmul_old(counted, c.n, a, b, c.mincls, c.maxcls, 1e-9, wk.data(), 5000, result, relest, nfun, ifail);
    EXPECT_EQ(ifail, 3);
    EXPECT_EQ(result, 0.0);
    EXPECT_EQ(evaluations, 0);
  }
}

// A polynomial of low degree is exact after one rule; a peaked integrand
// stops at the evaluation budget (ifail 1) or at the work store (ifail 2).
TEST(RadmulOld, StoppingRules) {
  std::array<double, 5000> wk{};
  const double a[2] = {0, -1}, b[2] = {2, 1};
  double result, relest;
  int nfun, ifail;
  evaluations = 0;
  radmul_old(counted, 2, a, b, 4, 500000, 1e-9, wk.data(), 5000, result, relest, nfun, ifail);
  EXPECT_EQ(ifail, 0);
  EXPECT_EQ(nfun, 17);
  EXPECT_EQ(evaluations, 17);
  EXPECT_NEAR(result, 16.0 / 3, 1e-13);
  const double c[2] = {-1, -1}, d[2] = {1, 1};
  evaluations = 0;
  radmul_old(peaked, 2, c, d, 4, 1000, 1e-12, wk.data(), 5000, result, relest, nfun, ifail);
  EXPECT_EQ(ifail, 1);
  EXPECT_LE(nfun + 34, 1000 + 34);
  EXPECT_GT(nfun + 34, 1000);
  EXPECT_EQ(evaluations, nfun);
  radmul_old(peaked, 2, c, d, 4, 500000, 1e-12, wk.data(), 70, result, relest, nfun, ifail);
  EXPECT_EQ(ifail, 2);
  EXPECT_EQ(nfun, 17 + 34 * 9);  // 10 boxes of 7 values fill 70
}

}  // namespace
}  // namespace vorix
