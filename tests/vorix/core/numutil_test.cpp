/*
 * Checks the numeric helpers for square roots, upper-casing, index sorting and the Bessel
 * functions I0 and I1. The square-root tests compare both the captured standard output and the
 * quit flag in contrl, which is shared state and so is reset between cases. The sorting tests fill
 * a subscript list, let indexx reorder it through an accessor, then check the order and that no
 * subscript was lost or repeated. The Bessel tests compare with a long double power series, with
 * fixed values and with the functions' own symmetry.
 */
#include "vorix/core/numutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "fortio/array.h"
#include "vorix/core/contrl.h"
#include "vorix/parallel/parallel.h"
#include "vorix/parallel/step_events.h"

namespace vorix {
namespace {

// The quit flag is read without a reset first, so this test relies on starting with it clear.
TEST(Srt, PositiveAndZero) {
  testing::internal::CaptureStdout();
  EXPECT_DOUBLE_EQ(srt(2.25, "x"), 1.5);
  EXPECT_EQ(srt(0.0, "x"), 0.0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(contrl.l_quit);
}

TEST(Srt, NegativeArgumentReportsUnlessTagIsExempt) {
  struct Case {
    double x;
    const char* tag;
    bool reported;
  };
  // NaN counts as a negative argument, which a plain x < 0 test would miss. The exempt texts are
  // matched anywhere in the tag: "Subemit 3" and "xbeam 3y" stay silent, while "beam 2" is
  // reported.
  const Case cases[] = {
      {-1e-30, "push 1   ", true},
      {std::numeric_limits<double>::quiet_NaN(), "field", true},
      {-1.0, "emit 2", false},
      {-1.0, "Subemit 3", false},
      {-1.0, "beam 3", false},
      {-1.0, "xbeam 3y", false},
      {-1.0, "Emit", true},   // the test is case-sensitive
      {-1.0, "beam 2", true},
  };
  for (const Case& c : cases) {
    // A reported case leaves the quit flag set, which would spoil the next silent one.
    reset_state();
    testing::internal::CaptureStdout();
    EXPECT_EQ(srt(c.x, c.tag), 0.0) << c.tag;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(contrl.l_quit, c.reported) << c.tag;
    if (c.reported) {
      std::string tag = c.tag;
      // Trailing blanks of the tag are not printed: "push 1   " is expected as "push 1".
      tag.erase(tag.find_last_not_of(' ') + 1);
      // A list-directed record: its leading blank, then the text, which has its own.
      EXPECT_EQ(out, "  Square root of a negative value at position: " + tag + "\n");
    } else {
      EXPECT_EQ(out, "");
    }
  }
}

// A worker's process of a divided run meets a negative root of one of its
// own particles only while it pushes them: it prints the line then, as the
// serial run does; a root of combined values every process meets, which the
// master alone prints.  Either way the quit flag is set.
TEST(Srt, AWorkerReportsOnlyTheParticlesItPushes) {
  struct Case {
    bool divided, pushing, reported;
  };
  for (const Case& c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
    reset_state();
    x_parallel.my_rank = 1;
    x_parallel.n_procs = 2;
    x_parallel.divided = c.divided;
    loop_events.defer = c.pushing;
    testing::internal::CaptureStdout();
    EXPECT_EQ(srt(-1.0, "Pos_corr 1"), 0.0);
    const std::string out = testing::internal::GetCapturedStdout();
    // Put back before the checks, so that the rank of a worker does not outlast the case.
    x_parallel = XParallel{};
    EXPECT_TRUE(contrl.l_quit);
    EXPECT_EQ(out, c.reported ? "  Square root of a negative value at position: Pos_corr 1\n" : "")
        << c.divided << c.pushing;
  }
  reset_state();
}

TEST(Upp, FoldsLettersOnlyAndPadsTo100) {
  struct Case {
    std::string in, head;
  };
  const std::vector<Case> cases = {
      {"cavity", "CAVITY"},
      {"Fe_3.dat-x", "FE_3.DAT-X"},
      {"", ""},
      {"   ", ""},
      {"äb", "\xc3\xa4" "B"},  // bytes outside a-z pass unchanged
      {std::string(120, 'q'), std::string(100, 'Q')},
  };
  for (const Case& c : cases) {
    const std::string r = upp(c.in);
    ASSERT_EQ(r.size(), 100u);
    EXPECT_EQ(r.substr(0, c.head.size()), c.head);
    // All that follows the head must be blank. With a head of 100 characters the search starts at
    // the end and finds nothing, so the 120-letter case checks the cut alone.
    EXPECT_EQ(r.find_first_not_of(' ', c.head.size()), std::string::npos) << c.in;
  }
}

// arr(i) for the subscripts 1..n of a std::vector holding arr(1) at [0].
struct OneBased {
  // Held by reference: the vector must outlive the accessor.
  const std::vector<double>& v;
  double operator()(int i) const { return v[static_cast<std::size_t>(i - 1)]; }
};

// The starting list for indexx, which reorders the subscripts it finds in ix and so needs them
// filled in beforehand. For n = 0 the bounds 1..0 give an empty list.
fortio::Array<int, 1> identity(int n) {
  fortio::Array<int, 1> ix;
  ix.allocate(fortio::Bounds{1, n});
  for (int k = 1; k <= n; ++k) ix(k) = k;
  return ix;
}

// Neighbours are compared with <=, so equal values may stand in either order. Comparing the sorted
// members as well catches a list that is in order only because a subscript was dropped or doubled.
void expect_sorted_permutation(const std::vector<double>& a, const fortio::Array<int, 1>& ix,
                               std::vector<int> expected_members) {
  const int n = static_cast<int>(ix.extent(1));
  std::vector<int> members;
  for (int k = 1; k <= n; ++k) {
    members.push_back(ix(k));
    if (k > 1) {
      ASSERT_LE(a[ix(k - 1) - 1], a[ix(k) - 1]) << "at " << k;
    }
  }
  std::sort(members.begin(), members.end());
  std::sort(expected_members.begin(), expected_members.end());
  EXPECT_EQ(members, expected_members);
}

TEST(Indexx, SortsWithoutTouchingTheArray) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int n : {0, 1, 2, 7, 8, 9, 50, 1000, 100000}) {
    std::vector<double> a(static_cast<std::size_t>(n));
    for (auto& x : a) x = u(gen);
    const std::vector<double> copy = a;
    auto ix = identity(n);
    indexx(n, OneBased{a}, ix);
    EXPECT_EQ(a, copy);
    std::vector<int> all(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) all[static_cast<std::size_t>(k)] = k + 1;
    expect_sorted_permutation(a, ix, all);
  }
}

TEST(Indexx, ShortPiecesKeepTheOrderOfEqualValues) {
  // The value 0 is at 7, the ones at 2, 4, 6, the 2 at 3 and the threes at 1, 5; equal values must
  // keep that rising order of subscripts.
  const std::vector<double> a = {3, 1, 2, 1, 3, 1, 0};
  auto ix = identity(7);
  indexx(7, OneBased{a}, ix);
  const int expected[7] = {7, 2, 4, 6, 3, 1, 5};
  for (int k = 1; k <= 7; ++k) EXPECT_EQ(ix(k), expected[k - 1]);
}

TEST(Indexx, ManyEqualValuesAndFewDistinct) {
  for (int n : {8, 100, 5000}) {
    std::vector<double> same(static_cast<std::size_t>(n), 2.5);
    auto ix = identity(n);
    indexx(n, OneBased{same}, ix);
    std::vector<int> all;
    for (int k = 1; k <= n; ++k) all.push_back(k);
    expect_sorted_permutation(same, ix, all);

    std::vector<double> few(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) few[static_cast<std::size_t>(k)] = (k * 7919) % 3;
    // The first sort may have reordered ix, so it is filled afresh.
    ix = identity(n);
    indexx(n, OneBased{few}, ix);
    expect_sorted_permutation(few, ix, all);
  }
}

TEST(Indexx, SortedAndReversedInput) {
  const int n = 1000;
  std::vector<double> up(n), down(n);
  // All values differ, so just one order is right and the subscripts can be compared exactly.
  for (int k = 0; k < n; ++k) up[k] = k, down[k] = n - k;
  std::vector<int> all;
  for (int k = 1; k <= n; ++k) all.push_back(k);
  auto ix = identity(n);
  indexx(n, OneBased{up}, ix);
  for (int k = 1; k <= n; ++k) EXPECT_EQ(ix(k), k);
  ix = identity(n);
  indexx(n, OneBased{down}, ix);
  for (int k = 1; k <= n; ++k) EXPECT_EQ(ix(k), n + 1 - k);
}

TEST(Indexx, OrdersTheSubscriptsTheCallerGave) {
  // A list of every third subscript of a longer array, in a scrambled order.
  std::vector<double> a(60);
  for (int k = 0; k < 60; ++k) a[k] = std::sin(1.3 * k);
  fortio::Array<int, 1> ix;
  ix.allocate(fortio::Bounds{1, 20});
  std::vector<int> members;
  for (int k = 1; k <= 20; ++k) {
    // 7 and 20 share no factor, so each of 1, 4, ..., 58 appears once: k = 1 gives 22, k = 2 gives
    // 43, k = 3 gives 4.
    ix(k) = 3 * ((k * 7) % 20) + 1;
    members.push_back(ix(k));
  }
  indexx(20, OneBased{a}, ix);
  expect_sorted_permutation(a, ix, members);
}

TEST(Indexx, StridedRowThroughALambda) {
  // Row 3 of a (1:9, 0:n-1) table, subscripts 1..n for the columns 0..n-1.
  const int n = 30;
  fortio::Array<double, 2> p;
  p.allocate({1, 9}, {0, n - 1});
  for (int j = 0; j < n; ++j) p(3, j) = std::cos(0.7 * j);
  auto ix = identity(n);
  indexx(n, [&](int i) { return p(3, i - 1); }, ix);
  for (int k = 2; k <= n; ++k) EXPECT_LE(p(3, ix(k - 1) - 1), p(3, ix(k) - 1));
}

// I_nu(x) from its power series sum (x/2)^(2k+nu) / (k! (k+nu)!), in long double.
long double bessel_series(int nu, long double x) {
  // Each term comes from the one before by the factor h^2 / (k (k + nu)), which avoids large
  // powers and factorials. For nu = 1, x = 2 the terms are 1, 1/2, 1/12. The stopping test
  // compares signed values, so x must not be negative when nu is odd.
  const long double h = x / 2;
  long double term = 1;
  for (int k = 1; k <= nu; ++k) term *= h / k;
  long double sum = term;
  for (int k = 1; k < 400; ++k) {
    term *= h * h / (static_cast<long double>(k) * (k + nu));
    sum += term;
    if (term < sum * 1e-22L) break;
  }
  return sum;
}

TEST(Bessel, AgreesWithThePowerSeries) {
  for (double x : {1e-8, 0.3, 1.0, 2.5, 5.0, 7.5, 7.999, 8.0, 8.001, 10.0, 15.0, 25.0, 40.0, 60.0}) {
    const double i0 = static_cast<double>(bessel_series(0, x));
    const double i1 = static_cast<double>(bessel_series(1, x));
    // The ratio is tested because I0 and I1 grow roughly like e^x: an absolute bound would be too
    // strict at 60, and too loose for I1 at 1e-8, which is about 5e-9.
    EXPECT_NEAR(bes_i0(x) / i0, 1.0, 2e-14) << x;
    EXPECT_NEAR(bes_i1(x) / i1, 1.0, 2e-14) << x;
  }
}

TEST(Bessel, ValuesAtZeroAndSymmetry) {
  EXPECT_EQ(bes_i0(0.0), 1.0);
  EXPECT_EQ(bes_i1(0.0), 0.0);
  for (double x : {0.5, 3.0, 8.0, 12.0}) {
    EXPECT_EQ(bes_i0(-x), bes_i0(x));
    EXPECT_EQ(bes_i1(-x), -bes_i1(x));
  }
}

TEST(Bessel, BranchesMeetAtEight) {
  EXPECT_NEAR(bes_i0(8.0) / 427.5641157218048, 1.0, 2e-15 * 5);
  EXPECT_NEAR(bes_i1(8.0) / 399.8731367825601, 1.0, 2e-15 * 5);
  // The nearest double below 8. The functions themselves change by only about 1e-15 of their value
  // over that step, so a larger difference would be a jump between the branches.
  const double below = std::nextafter(8.0, 0.0);
  EXPECT_NEAR(bes_i0(below) / bes_i0(8.0), 1.0, 1e-14);
  EXPECT_NEAR(bes_i1(below) / bes_i1(8.0), 1.0, 1e-14);
}

}  // namespace
}  // namespace vorix
