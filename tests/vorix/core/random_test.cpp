#include "vorix/core/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vorix/core/contrl.h"
#include "vorix/core/units.h"
#include "vorix/run/driver.h"
#include "../../support/test_scratch.h"

namespace vorix {
namespace {

// The generator computed the plain way: a*s mod m in 64-bit arithmetic (no
// Schrage splitting), the 32-entry shuffle table filled from steps 9 to 40 of
// the first generator, the second generator started at minus the seed.
class Reference {
 public:
  explicit Reference(std::int64_t seed) {
    if (seed == 0) seed = 1;
    s2_ = mod(-seed, m2);
    std::int64_t s = mod(seed, m1);
    for (int step = 1; step <= 40; ++step) {
      s = s * a1 % m1;
      if (step >= 9) table_[40 - step] = s;  // table_[k-1] is entry k
    }
    s1_ = s;
    last_ = table_[0];
  }
  double next() {
    s1_ = s1_ * a1 % m1;
    s2_ = s2_ * a2 % m2;
    const std::int64_t j = last_ / 67108862;
    last_ = table_[j] - s2_;
    table_[j] = s1_;
    if (last_ < 1) last_ += m1 - 1;
    return static_cast<double>(last_) / m1;
  }
  std::int64_t state1() const { return s1_; }

 private:
  static constexpr std::int64_t m1 = 2147483563, m2 = 2147483399, a1 = 40014, a2 = 40692;
  static std::int64_t mod(std::int64_t v, std::int64_t m) { return ((v % m) + m) % m; }
  std::int64_t s1_, s2_, last_;
  std::int64_t table_[32];
};

TEST(RUnif, ReproducesTheCombinedShuffledSequence) {
  for (int seed : {12, 1, 987654321, -5, 2147483647}) {
    reset_state();
    int s = seed;
    r_unif_in(s);
    Reference ref(seed);
    std::vector<double> x(3000);
    r_unif(x.data(), 1000);
    r_unif(x.data() + 1000, 2000);
    for (int i = 0; i < 3000; ++i) ASSERT_DOUBLE_EQ(x[i], ref.next()) << "seed " << seed << " draw " << i;
  }
}

TEST(RUnif, DeviatesLieStrictlyInsideTheUnitInterval) {
  int s = 4711;
  r_unif_in(s);
  std::vector<double> x(200000);
  r_unif(x.data(), static_cast<int>(x.size()));
  double sum = 0;
  for (double v : x) {
    ASSERT_GT(v, 0.0);
    ASSERT_LT(v, 1.0);
    sum += v;
  }
  // Mean 1/2 with standard error sqrt(1/12/N) ~ 6.5e-4.
  EXPECT_NEAR(sum / x.size(), 0.5, 5 * 6.5e-4);
}

TEST(RUnif, SeedZeroActsAsOneAndIsChanged) {
  int zero = 0;
  r_unif_in(zero);
  EXPECT_EQ(zero, 1);
  double a[5];
  r_unif(a, 5);
  reset_state();
  int one = 1;
  r_unif_in(one);
  double b[5];
  r_unif(b, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a[i], b[i]);
}

TEST(RUnif, NoDrawLeavesTheStateAlone) {
  int s = 12;
  r_unif_in(s);
  double dummy = -1;
  r_unif(&dummy, 0);
  r_unif(&dummy, -3);
  EXPECT_EQ(dummy, -1);
  Reference ref(12);
  double x;
  r_unif(&x, 1);
  EXPECT_DOUBLE_EQ(x, ref.next());
}

TEST(RUnifOut, IsTheFirstGeneratorAfterFortySteps) {
  int s = 12;
  r_unif_in(s);
  int out = 0;
  r_unif_out(out);
  // 12 * 40014^40 mod 2147483563 by repeated squaring.
  std::int64_t p = 1, b = 40014, e = 40;
  const std::int64_t m = 2147483563;
  while (e > 0) {
    if (e & 1) p = p * b % m;
    b = b * b % m;
    e >>= 1;
  }
  EXPECT_EQ(out, 12 * p % m);
}

TEST(Gaus, StaysWithinTheCut) {
  int s = 99;
  r_unif_in(s);
  const int n = 100000;
  double sum = 0, sum2 = 0;
  for (int i = 0; i < n; ++i) {
    const double g = gaus(3.0);
    ASSERT_LE(std::abs(g), 3.0);
    sum += g;
    sum2 += g * g;
  }
  // Normal cut at 3 sigma: mean 0, variance 1 - 6 phi(3) / (1 - 2 Q(3)).
  const double phi3 = std::exp(-4.5) / std::sqrt(2 * M_PI);
  const double inside = std::erf(3 / std::sqrt(2.0));
  const double var = 1 - 6 * phi3 / inside;
  EXPECT_NEAR(sum / n, 0.0, 5 * std::sqrt(var / n));
  EXPECT_NEAR(sum2 / n, var, 5 * std::sqrt(2.0 / n));
}

TEST(Gaus, UncutMomentsAreStandardNormal) {
  int s = 31415;
  r_unif_in(s);
  const int n = 200000;
  double m1 = 0, m2 = 0, m4 = 0;
  for (int i = 0; i < n; ++i) {
    const double g = gaus(1e30);
    m1 += g, m2 += g * g, m4 += g * g * g * g;
  }
  EXPECT_NEAR(m1 / n, 0.0, 5 / std::sqrt(n));
  EXPECT_NEAR(m2 / n, 1.0, 5 * std::sqrt(2.0 / n));
  EXPECT_NEAR(m4 / n, 3.0, 5 * std::sqrt(96.0 / n));
}

TEST(Gaus, PendingValueIsTestedAgainstTheLaterCut) {
  int s = 2024;
  r_unif_in(s);
  const double first = gaus(1e30);
  const double second = gaus(1e30);  // the pending member of the same pair
  ASSERT_GT(std::abs(second), 0.0);

  reset_state();
  s = 2024;
  r_unif_in(s);
  EXPECT_EQ(gaus(1e30), first);
  const double cut = std::abs(second) / 2;
  const double next = gaus(cut);  // the pending value is too large: a new pair
  EXPECT_NE(next, second);
  EXPECT_LE(std::abs(next), cut);
}

TEST(Gaus, NonPositiveCutStops) {
  for (double cut : {0.0, -1.0}) {
    reset_state();
    int s = 12;
    r_unif_in(s);
    testing::internal::CaptureStdout();
    EXPECT_THROW(gaus(cut), ProgramStop);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("cut-off"), std::string::npos);
    EXPECT_NE(out.find("          Program stops"), std::string::npos);
  }
}

TEST(RGaus, OddCallsShareOnePair) {
  int s = 77;
  r_unif_in(s);
  double pair[2];
  r_gaus(pair, 2);

  reset_state();
  s = 77;
  r_unif_in(s);
  double a, b;
  r_gaus(&a, 1);
  r_gaus(&b, 1);
  EXPECT_EQ(a, pair[0]);
  EXPECT_EQ(b, pair[1]);

  // gaus draws the same first member from the shared state.
  reset_state();
  s = 77;
  r_unif_in(s);
  EXPECT_EQ(gaus(1e30), pair[0]);
}

// The polar method on the reference uniforms: a point (p, q) of the unit disc
// (not its centre) from two deviates, and the factor sqrt(-2 ln(1 - s) / s).
// The pair gives q f first and p f second.  The reference divides by the
// modulus where the generator multiplies by its inverse, hence the tolerance.
void reference_pair(Reference& ref, double& first, double& second) {
  double p, q, s;
  do {
    p = 2 * ref.next() - 1;
    q = 2 * ref.next() - 1;
    s = p * p + q * q;
  } while (s >= 1 || s == 0);
  const double f = std::sqrt(-2 * std::log(1 - s) / s);
  first = q * f;
  second = p * f;
}

TEST(Gaus, PairsComeFromTheSharedUniformsInTheirOrder) {
  for (int seed : {12, 4711}) {
    reset_state();
    int s = seed;
    r_unif_in(s);
    std::vector<double> x(40);
    r_gaus(x.data(), 40);
    std::vector<double> g(40);
    for (double& v : g) v = gaus(1e30);
    Reference ref(seed);
    for (int i = 0; i < 40; i += 2) {
      double a, b;
      reference_pair(ref, a, b);
      EXPECT_NEAR(x[i], a, 1e-12 * std::max(1.0, std::abs(a))) << "r_gaus " << i;
      EXPECT_NEAR(x[i + 1], b, 1e-12 * std::max(1.0, std::abs(b))) << "r_gaus " << i + 1;
    }
    // gaus continued on the same state after the forty of r_gaus.
    for (int i = 0; i < 40; i += 2) {
      double a, b;
      reference_pair(ref, a, b);
      EXPECT_NEAR(g[i], a, 1e-12 * std::max(1.0, std::abs(a))) << "gaus " << i;
      EXPECT_NEAR(g[i + 1], b, 1e-12 * std::max(1.0, std::abs(b))) << "gaus " << i + 1;
    }
  }
}

TEST(Poidev, SmallMeanCountsUniformsUntilTheirProductFallsBelowExpMinusMean) {
  int s = 12;
  r_unif_in(s);
  Reference ref(12);
  for (float xm : {0.5f, 3.0f, 11.99f}) {
    for (int n = 0; n < 200; ++n) {
      const float g = std::exp(-xm);
      int k = 0;
      float t = static_cast<float>(ref.next());
      while (t > g) {
        ++k;
        t = static_cast<float>(t * ref.next());
      }
      ASSERT_EQ(poidev(xm), k) << xm << " draw " << n;
    }
  }
}

TEST(RGaus, MomentsOfALongRun) {
  int s = 5;
  r_unif_in(s);
  const int n = 200001;
  std::vector<double> x(n);
  r_gaus(x.data(), n);
  double m1 = 0, m2 = 0;
  for (double v : x) m1 += v, m2 += v * v;
  EXPECT_NEAR(m1 / n, 0.0, 5 / std::sqrt(n));
  EXPECT_NEAR(m2 / n, 1.0, 5 * std::sqrt(2.0 / n));
}

TEST(Poidev, MeanAndVarianceOnBothSidesOfTwelve) {
  for (float xm : {0.5f, 5.0f, 11.99f, 12.0f, 40.0f}) {
    reset_state();
    int s = 321;
    r_unif_in(s);
    const int n = 100000;
    double m1 = 0, m2 = 0;
    for (int i = 0; i < n; ++i) {
      const int k = poidev(xm);
      ASSERT_GE(k, 0);
      m1 += k, m2 += static_cast<double>(k) * k;
    }
    const double mean = m1 / n, var = m2 / n - mean * mean;
    EXPECT_NEAR(mean, xm, 5 * std::sqrt(xm / n)) << xm;
    // Variance of the sample variance of a Poisson law: (xm + 2 xm^2) / n.
    EXPECT_NEAR(var, xm, 5 * std::sqrt((xm + 2.0 * xm * xm) / n)) << xm;
  }
}

TEST(Poidev, NoMeanGivesZeroAndDrawsOnce) {
  int s = 12;
  r_unif_in(s);
  EXPECT_EQ(poidev(0.0f), 0);
  EXPECT_EQ(poidev(-3.0f), 0);
  Reference ref(12);
  ref.next();
  ref.next();
  double x;
  r_unif(&x, 1);
  EXPECT_DOUBLE_EQ(x, ref.next());
}

TEST(Gammln, MatchesLogGamma) {
  for (float x : {0.5f, 1.0f, 2.0f, 3.5f, 12.0f, 13.0f, 50.5f, 1000.0f}) {
    EXPECT_NEAR(gammln(x), std::lgamma(static_cast<double>(x)),
                1e-6 * std::max(1.0, std::abs(std::lgamma(static_cast<double>(x)))))
        << x;
  }
}

// Runs in a scratch directory of its own, so that "NORRAN" is the test's.
class SeedFile : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_scratch::folder();
  }
  void TearDown() override {
    close_all_units();
  }
  static void write(const std::string& text) { std::ofstream("NORRAN") << text; }
  static std::string read(const std::string& name) {
    std::ifstream in(name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The state after seeding with seed, for comparison.
  static int state_after(int seed) {
    CRUnif saved = c_r_unif;
    r_unif_in(seed);
    const int s = c_r_unif.r_state1;
    c_r_unif = saved;
    return s;
  }
  std::filesystem::path dir_;
};

TEST_F(SeedFile, SeedFromTheFileOrTwelve) {
  struct Case {
    const char* content;  // nullptr: no file
    int seed;
  };
  const Case cases[] = {
      {nullptr, 12}, {"", 12},     {"abc\n", 12},  {"  777\n", 777}, {"-42 9\n", -42},
      {"\n\n 5,", 5}, {"/\n", 12}, {"0\n", 1},     {"3*8\n", 8},    {"99999999999\n", 12},
  };
  for (const Case& c : cases) {
    reset_state();
    std::filesystem::remove("NORRAN");
    if (c.content) write(c.content);
    ini_random();
    EXPECT_TRUE(contrl.l_random_used);
    EXPECT_EQ(c_r_unif.r_state1, state_after(c.seed)) << (c.content ? c.content : "(none)");
  }
}

TEST_F(SeedFile, LogsTheSeedWhenTheLogIsOn) {
  write("0\n");
  ASSERT_TRUE(open_unit(19, "run.Log", "w"));
  contrl.l_log = true;
  ini_random();
  close_unit(19);
  const std::string log = read("run.Log");
  EXPECT_NE(log.find("Random Seed = "), std::string::npos);
  EXPECT_NE(log.find(" 0\n"), std::string::npos);  // the seed as read, before 0 becomes 1

  reset_state();
  ASSERT_TRUE(open_unit(19, "quiet.Log", "w"));
  contrl.l_log = false;
  ini_random();
  close_unit(19);
  EXPECT_EQ(read("quiet.Log"), "");
}

TEST_F(SeedFile, EndOfRunWritesTheStatePlusOffset) {
  write("12\n");
  ini_random();
  int state = 0;
  r_unif_out(state);
  write_seed_file();
  std::istringstream in(read("NORRAN"));
  long long written = 0;
  in >> written;
  EXPECT_EQ(written, static_cast<long long>(state) + 143568);

  // A state near the top of the range wraps to a negative seed, which the
  // next run reads back.
  c_r_unif.r_state1 = 2147483600;
  write_seed_file();
  in = std::istringstream(read("NORRAN"));
  in >> written;
  EXPECT_EQ(written, 2147483600LL + 143568 - 4294967296LL);
  reset_state();
  ini_random();
  EXPECT_EQ(c_r_unif.r_state1, state_after(static_cast<int>(written)));
}

}  // namespace
}  // namespace vorix
