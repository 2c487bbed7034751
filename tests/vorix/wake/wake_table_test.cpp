#include "vorix/wake/wake_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "vorix/core/state.h"
#include "vorix/core/stop.h"
#include "wake_fixture.h"

namespace vorix {
namespace {

std::vector<double> sampled(double dz, int i1, int i2, std::vector<double> s, std::vector<double> w) {
  std::vector<double> res(static_cast<std::size_t>(i2 - i1 + 1));
  sample_wake(dz, i1, i2, static_cast<int>(s.size()), s, w, res.data());
  return res;
}

// The hats reproduce straight lines; before the table the wake is 0, beyond
// it the last value; the hats that straddle an end take only their part.
TEST(WakeSampling, HatAveragesOfAPiecewiseLinearTable) {
  const auto r = sampled(0.1, -2, 14, {0, 1}, {0, 1});
  EXPECT_EQ(r[0], 0.0);                       // k = -2
  EXPECT_EQ(r[1], 0.0);                       // k = -1: the hat ends at 0
  EXPECT_NEAR(r[2], 1.0 / 60, 1e-15);         // k = 0: the rising half
  for (int k = 1; k <= 9; ++k) EXPECT_NEAR(r[static_cast<std::size_t>(k + 2)], 0.1 * k, 1e-14) << k;
  EXPECT_NEAR(r[12], 59.0 / 60, 1e-14);       // k = 10: the line, then the constant 1
  for (int k = 11; k <= 14; ++k) EXPECT_NEAR(r[static_cast<std::size_t>(k + 2)], 1.0, 1e-14) << k;

  const auto one = sampled(0.5, 0, 3, {0.5}, {2});
  EXPECT_EQ(one, (std::vector<double>{0, 1, 2, 2}));
}

TEST(WakeSampling, ConvintegralOfTheHat) {
  EXPECT_EQ(convintegral(0, 3, 2.0, 0.1, 1.0), 0.0);
  EXPECT_DOUBLE_EQ(convintegral(1, 3, 0.0, 0.1, 1.0), 0.5);
  EXPECT_DOUBLE_EQ(convintegral(-1, 3, 0.0, 0.1, 1.0), -0.5);
  EXPECT_EQ(convintegral(1.0001, 3, 0.0, 0.1, 1.0), 0.0);
}

TEST(WakeConvolution, SumsOverTheOverlappingSources) {
  fortio::Array<double, 2> a(fortio::Bounds{1, 8}, fortio::Bounds{1, 2});
  a.fill(0.0);
  a(1, 2) = 1;
  std::vector<double> w;  // w(k) = k for k = -3..4
  for (int k = -3; k <= 4; ++k) w.push_back(k);
  std::vector<double> res(8);
  convol(a, 1, 8, w.data(), -3, 4, res.data(), 1, 8, 2, true);
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(res[static_cast<std::size_t>(i - 1)], 1 - i >= -3 ? 1.0 - i : 0.0) << i;
  convol(a, 1, 8, w.data(), -3, 4, res.data(), 1, 8, 2, false);
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(res[static_cast<std::size_t>(i - 1)], i - 1 <= 4 ? i - 1.0 : 0.0) << i;
  take_conv(a, a, w.data(), w.data(), res.data(), -3, 4, 1, 8, 1, 8, 2, 3.0);
  for (double v : res) EXPECT_EQ(v, 0.0);
}

TEST(WakeConvolution, InterpolatesOnTheGrid) {
  const std::vector<double> w = {5, 7, 11, 13};  // grid indices 3..6, grid index g at 0.5 + (g - 1) 0.25
  EXPECT_NEAR(interpolate(w.data(), 3, 0.5 + 3 * 0.25, 0.5, 0.25), 7, 1e-14);
  EXPECT_NEAR(interpolate(w.data(), 3, 0.5 + 2.5 * 0.25, 0.5, 0.25), 6, 1e-14);
  EXPECT_NEAR(interpolate(w.data(), 3, 0.5 + 4.75 * 0.25, 0.5, 0.25), 12.5, 1e-14);
}

// Reader cases: each read begins on a new line, goes on over the next lines
// and ignores the rest of its last line; values may be separated by commas
// and written with a D exponent.
TEST(WakeFileReader, FreeFormHeaderAndRows) {
  {
    WakeFile f(testing::scratch_file("full.wak", "2, 1  extra words\n1.5D+00 2\n3e-12\n 7\n0 1\n1.0, 2.0 3.0\n-1 5\n"));
    const WakeHeader h = f.header(true);
    EXPECT_EQ(h.n0, 2);
    EXPECT_EQ(h.n1, 1);
    EXPECT_EQ(h.r, 1.5);
    EXPECT_EQ(h.l, 2);
    EXPECT_EQ(h.c, 3e-12);
    WakeTable a, b;
    double smin = 0;
    swinput(f, h.n0, h.n1, a, b, smin);
    EXPECT_EQ(a.s, (std::vector<double>{0, 1}));
    EXPECT_EQ(a.w, (std::vector<double>{1, 2}));
    EXPECT_EQ(b.s, (std::vector<double>{-1}));
    EXPECT_EQ(smin, -1);
  }
  {
    // A short header of one value takes its spare value from the first row's
    // line: the rows start one line late.
    WakeFile f(testing::scratch_file("short.wak", "2\n0 9\n0.5 1\n1.0 3\n"));
    const WakeHeader h = f.header(false);
    EXPECT_EQ(h.n0, 2);
    WakeTable a, b;
    double smin = 1;
    swinput(f, h.n0, h.n1, a, b, smin);
    EXPECT_EQ(a.s, (std::vector<double>{0.5, 1.0}));
    EXPECT_EQ(smin, 0.5);
  }
}

TEST(WakeFileReader, BadTablesStopNamingFileAndLine) {
  struct Case {
    const char* name;
    const char* text;
    const char* line;
  };
  for (const Case c : {Case{"falling.wak", "3 0\n", "line 4: the distances of the table do not rise strictly"},
                       Case{"short_count.wak", "5 0\n", "line 4: the file ends before the values read"},
                       Case{"word.wak", "2 0\n", "line 2: a value is not a number"}}) {
    reset_state();
    std::string text = c.text;
    const std::string name = c.name;
    if (name == "word.wak") text += "0 x\n1 1\n";
    else text += name == "falling.wak" ? "0 1\n0.5 1\n0.4 1\n" : "0 1\n0.5 1\n0.6 1\n";
    const std::string path = testing::scratch_file(c.name, text);
    ::testing::internal::CaptureStdout();
    const auto read_all = [&] {
      WakeFile f(path);
      const WakeHeader h = f.header(false);
      WakeTable a, b;
      double smin;
      swinput(f, h.n0, h.n1, a, b, smin);
    };
    EXPECT_THROW(read_all(), ProgramStop) << c.name;
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Error while reading file: " + path.substr(0, 20)), std::string::npos) << out;
    EXPECT_NE(out.find("          Program stops"), std::string::npos);
    EXPECT_NE(out.find(path + ", " + c.line), std::string::npos) << out;
  }
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(WakeFile("no/such/wake.file"), ProgramStop);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("no/such/wake.file, line 0: the file cannot be opened"),
            std::string::npos);
}

}  // namespace
}  // namespace vorix
