#include "vorix/wake/taylor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "vorix/core/stop.h"
#include "vorix/wake/dipole.h"
#include "vorix/wake/monopole.h"
#include "wake_fixture.h"

namespace vorix {
namespace {

// A grid of 21 points on [0, 1] with uneven moments in all six columns, and
// n rows at rising z in 0.1..0.9 with offsets (x, y) of their own.
struct Grid {
  fortio::Array<double, 2> lambda, ypw;
};
Grid small_grid(int n = 7) {
  Grid g;
  g.lambda.allocate(fortio::Bounds{1, 21}, fortio::Bounds{1, 6});
  for (int i = 1; i <= 21; ++i)
    for (int c = 1; c <= 6; ++c) g.lambda(i, c) = 1e-9 * (1 + (i * c) % 5) * (c % 2 ? 1 : -0.5);
  g.ypw.allocate(fortio::Bounds{1, n}, fortio::Bounds{1, 3});
  for (int k = 1; k <= n; ++k) {
    g.ypw(k, 1) = 1e-3 * k;
    g.ypw(k, 2) = -0.7e-3 * (k % 3);
    g.ypw(k, 3) = 0.1 + 0.8 * (k - 1) / (n - 1);
  }
  return g;
}
fortio::Array<double, 2> kicks(const std::string& type_or_taylor, const std::string& table, Grid g,
                               const std::string& test = "undefined") {
  const std::string file = testing::scratch_file("k.wak", table);
  const int n = g.ypw.extent(1);
  if (type_or_taylor == "T") taylor_wake_f(0.0, 1.0, 21, g.lambda, file, g.ypw, n, n, test);
  else if (type_or_taylor == "DF") dipole_wake_z(0.0, 1.0, 21, g.lambda, file, g.ypw, n, n, test, true);
  else monopole_wake_z(0.0, 1.0, 21, g.lambda, file, g.ypw, n, n, test, true);
  return g.ypw;
}
void expect_near(const fortio::Array<double, 2>& a, const fortio::Array<double, 2>& b, double rel, const char* what) {
  const int n = a.extent(1);
  for (int k = 1; k <= n; ++k)
    for (int c = 1; c <= 3; ++c)
      EXPECT_NEAR(a(k, c), b(k, c), rel * std::abs(b(k, c)) + 1e-300) << what << " row " << k << " col " << c;
}

const std::string table0 = "3 0\n0 0\n0 0\n0 1e12\n0.2 3e12\n0.7 -1e12\n";
const std::string table1 = "0 3\n0 0\n0 0\n0 1e3\n0.3 2e3\n0.6 -1e3\n";

// A code-0 component is the full monopole wake; the two models take the
// speed of light apart by 1.06e-7 in R and table 1, twice that in L.
TEST(TaylorWake, CodeZeroIsTheMonopoleWake) {
  struct Case {
    const char* what;
    std::string mono;
    double rel;
  };
  for (const Case& c : {Case{"table 0", table0, 1e-13}, Case{"C", "0 0\n0 0\n1e-12 0\n", 1e-13},
                        Case{"R", "0 0\n50 0\n0 0\n", 2e-7}, Case{"table 1", table1, 2e-7},
                        Case{"L", "0 0\n0 1e-9\n0 0\n", 3e-7}}) {
    std::string taylor = c.mono;
    const auto third = taylor.find('\n', taylor.find('\n', taylor.find('\n') + 1) + 1);
    taylor.insert(third, " 0");
    const auto m = kicks("M", c.mono, small_grid());
    const auto t = kicks("T", "1 0\n" + taylor, small_grid());
    expect_near(t, m, c.rel, c.what);
  }
}

// Code 13 is 2 h x0 x: halved tables, R and L and a doubled C give the whole
// dipole wake (x-kick and the x-dependent z-kick); code 24 its y part.
TEST(TaylorWake, CodesThirteenAndTwentyFourAreTheDipoleWake) {
  Grid g = small_grid();
  for (int i = 1; i <= 21; ++i) g.lambda(i, 3) = 0;  // no y moment: dipole x only
  const std::string whole = "3 2\n40 2e-9\n1e-12 0\n0 1e12\n0.2 3e12\n0.7 -1e12\n0 1e3\n0.4 -2e3\n";
  const std::string half = "3 2\n20 1e-9\n2e-12 13\n0 0.5e12\n0.2 1.5e12\n0.7 -0.5e12\n0 0.5e3\n0.4 -1e3\n";
  const auto d = kicks("DF", whole, g);
  for (int k = 1; k <= 7; ++k) g.ypw(k, 2) = 0;  // the dipole z kick holds only x HXZ here
  const auto t = kicks("T", "1 0\n" + half, g);
  for (int k = 1; k <= 7; ++k) {
    EXPECT_NEAR(t(k, 1), d(k, 1), 1e-12 * std::abs(d(k, 1))) << k;
    EXPECT_EQ(t(k, 2), 0.0);
  }
  // With both moments, code 13 and a code-24 twin on the y moment.
  Grid h = small_grid();
  for (int k = 1; k <= 7; ++k) h.ypw(k, 2) = 0;
  const auto d2 = kicks("DF", whole, h);
  std::string twin = half;
  twin.replace(twin.find(" 13\n"), 4, " 24\n");
  const auto t2 = kicks("T", "2 0\n" + half + twin, h);
  expect_near(t2, d2, 1e-12, "13 and 24");
  // z kicks of the offset rows (x only) agree as well.
  for (int k = 1; k <= 7; ++k) EXPECT_NEAR(t(k, 3), d2(k, 3), 1e-12 * std::abs(d2(k, 3))) << k;
}

// Code 33, h (x^2 - y^2): the quadrupole kick focuses in one plane and
// defocuses in the other.
TEST(TaylorWake, CodeThirtyThreeIsAQuadrupole) {
  Grid g = small_grid(2);
  g.ypw(1, 1) = 1e-3;
  g.ypw(1, 2) = 0;
  g.ypw(2, 1) = 0;
  g.ypw(2, 2) = 1e-3;
  g.ypw(2, 3) = g.ypw(1, 3) = 0.5;
  const auto k = kicks("T", "1 0\n" "2 0\n0 0\n0 33\n0 1e12\n1 1e12\n", g);
  EXPECT_NE(k(1, 1), 0.0);
  EXPECT_EQ(k(1, 1), -k(2, 2));
  EXPECT_EQ(k(1, 2), 0.0);
  EXPECT_EQ(k(2, 1), 0.0);
}

// Components add, codes 33 and 34 replace, an unknown code is skipped; the
// warnings are counted.
TEST(TaylorWake, Dispatch) {
  testing::gaussian_bunch(10);
  const std::string a = "1 0\n0 0\n0 33\n0 1e12\n";
  const std::string b = "2 0\n0 0\n0 33\n0 3e12\n0.5 -1e12\n";
  const std::string c0 = "1 0\n0 0\n0 0\n0 1e12\n";
  const std::string c0b = "0 0\n30 0\n0 0\n";

  const auto k_b = kicks("T", "1 0\n" + b, small_grid());
  ::testing::internal::CaptureStdout();
  const auto k_ab = kicks("T", "2 0\n" + a + b, small_grid());
  std::string out = ::testing::internal::GetCapturedStdout();
  expect_near(k_ab, k_b, 0, "second 33 alone");
  EXPECT_NE(out.find("WARNING: Wake file "), std::string::npos) << out;
  EXPECT_NE(out.find("component 2 of code 33 replaces an earlier one"), std::string::npos) << out;
  EXPECT_EQ(input.n_warn, 1);

  // Two code-0 components add; the test file shows the second.
  const std::string test = testing::scratch_file("t.out", "");
  const auto k1 = kicks("T", "1 0\n" + c0, small_grid());
  const auto k2 = kicks("T", "1 0\n" + c0b.substr(0, c0b.size() - 1) + "\n", small_grid(), test);
  std::ifstream in1(test);
  const std::string second((std::istreambuf_iterator<char>(in1)), {});
  const auto k12 = kicks("T", "2 0\n" + c0 + c0b, small_grid(), test);
  std::ifstream in2(test);
  const std::string both((std::istreambuf_iterator<char>(in2)), {});
  EXPECT_EQ(both, second);
  EXPECT_FALSE(both.empty());
  for (int k = 1; k <= 7; ++k) EXPECT_NEAR(k12(k, 3), k1(k, 3) + k2(k, 3), 1e-12 * std::abs(k12(k, 3)));

  // An unknown code: skipped, one warning for the run.
  input.n_warn = 0;
  ::testing::internal::CaptureStdout();
  const auto k_u = kicks("T", "2 0\n1 0\n0 0\n0 7\n0 5e12\n" + c0, small_grid());
  const auto k_u2 = kicks("T", "2 0\n1 0\n0 0\n0 7\n0 5e12\n" + c0, small_grid());
  out = ::testing::internal::GetCapturedStdout();
  expect_near(k_u, k1, 0, "unknown code");
  expect_near(k_u2, k1, 0, "unknown code again");
  EXPECT_NE(out.find("component 1: unknown component code 7 is skipped"), std::string::npos) << out;
  EXPECT_EQ(input.n_warn, 1);

  // NK = 0: zero kicks.
  const auto k0 = kicks("T", "0 0\n", small_grid());
  for (int k = 1; k <= 7; ++k)
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(k0(k, c), 0.0);
}

TEST(TaylorWake, FewerComponentsThanNkStops) {
  testing::gaussian_bunch(10);
  for (const std::string t : {"2 0\n1 0\n0 0\n0 0\n0 1e12\n", "1 0\n1 0\n0 0\n0 0.5\n0 1e12\n",
                               "1000000000 0\n"}) {
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(kicks("T", t, small_grid()), ProgramStop) << t;
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Error while reading file: "), std::string::npos) << out;
    EXPECT_NE(out.find("Program stops"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace vorix
