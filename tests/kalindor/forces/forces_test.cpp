/*
 * Checks the forces input layer and the two routines that use its settings, all through the global
 * state in frccom and ptccom. The layer tests wrap input text in a LayerInput, write any sigma or
 * wake file it names, then run the reader force and compare frccom, the error flag and the printed
 * lines. The later tests fill ptccom themselves and call frcsub, which sets the sub-bunch sizes
 * for a given c*t, and forcei, which evaluates one method. Auxiliary files must be written before
 * the run that reads them.
 */
#include "kalindor/forces/forces.h"

#include <gtest/gtest.h>

#include <string>
#include <ostream>

#include "../driver/layer_input.h"
#include "kalindor/core/ptccom.h"
#include "csr_bend_fixture.h"

namespace kalindor::testing {
namespace {

// A forces body and what it leaves: the method, shape, sizes and flags, or
// the failure with its message.
struct Body {
  // Text between the layer keyword and the end of line, braces included.
  const char* text;
  int err;
  // Compared, like shape, sigma_long and lrlong, only when err is 0; in failing rows these four
  // are fillers.
  int type;
  int shape;
  double sigma_long;
  // True for sigma_long = relative. The reader then only sets this flag, so the expected
  // sigma_long stays 0.
  bool lrlong;
  const char* message;  // a line the reader prints ("" for none required)
};

// The case by its body in test listings.
void PrintTo(const Body& b, std::ostream* os) { *os << b.text; }

class ForcesBodies : public ::testing::TestWithParam<Body> {};

TEST_P(ForcesBodies, StateOrFailure) {
  const Body& b = GetParam();
  LayerInput in(std::string("forces ") + b.text + "\n");
  int err = 0;
  const std::string out = in.run("forces", force, err);
  EXPECT_EQ(err, b.err) << out;
  if (b.err != 0) {
    // Whatever check rejects the body, the reader closes with this line; a more specific message,
    // if required, is tested separately below.
    EXPECT_NE(out.find(" error in force\n"), std::string::npos) << out;
  } else {
    EXPECT_EQ(frccom.frctyp, b.type);
    EXPECT_EQ(frccom.frcshp, b.shape);
    EXPECT_DOUBLE_EQ(frccom.sigma_long, b.sigma_long);
    EXPECT_EQ(frccom.lrlong, b.lrlong);
  }
  // Tests the first character, so "" skips the search.
  if (*b.message) {
    EXPECT_NE(out.find(b.message), std::string::npos) << out;
  }
}

// Accepted types map to 0 for none, 1 for projected and 2 to 5 for the csr methods in the order
// listed. The shape is 2 throughout because no body sets one. The rejected rows cover a missing or
// unknown type, missing or non-positive sizes, a relative length that is absent or too large (2.5,
// where 0.1 passes), and a par1 that is not a number.
INSTANTIATE_TEST_SUITE_P(
    Layer, ForcesBodies,
    ::testing::Values(
        Body{"{ }", 1, 0, 2, 0, false, ""}, Body{"{ type = file }", 1, 0, 2, 0, false, ""},
        // none reads no sizes: a bad sigma_long is ignored.
        Body{"{ type = none sigma_long = oops test = yes }", 0, 0, 2, 0, false, ""},
        Body{"{ type = projected sigma_long = 1e-5 }", 0, 1, 2, 1e-5, false, ""},
        Body{"{ type = projected sigma_long = relative relative_long = 0.1 }", 0, 1, 2, 0, true, ""},
        Body{"{ type = projected sigma_long = relative relative_long = 2.5 }", 1, 0, 2, 0, false, ""},
        Body{"{ type = projected sigma_long = relative }", 1, 0, 2, 0, false, ""},
        Body{"{ type = projected sigma_long = 0 }", 1, 0, 2, 0, false, ""},
        Body{"{ type = projected }", 1, 0, 2, 0, false, ""},
        Body{"{ type = projected sigma_long = 1e-5 shield = -1 }", 1, 0, 2, 0, false, ""},
        Body{"{ type = projected sigma_long = 1e-5 shield_max = 0 }", 1, 0, 2, 0, false, ""},
        Body{"{ type = projected sigma_long = file }", 1, 0, 2, 0, false,
             "file with subbunch properties is not specified"},
        Body{"{ type = projected sigma_long = 1e-5 par1 = x }", 1, 0, 2, 0, false, ""},
        Body{"{ type = csr_p_to_p sigma_long = 1e-5 }", 0, 2, 2, 1e-5, false, ""},
        Body{"{ type = csr_p_to_m sigma_long = 1e-5 }", 0, 3, 2, 1e-5, false, ""},
        Body{"{ type = csr_g_to_p sigma_long = 1e-5 }", 0, 4, 2, 1e-5, false, ""},
        Body{"{ type = csr_g_to_m sigma_long = 1e-5 use_old_mesh = no }", 0, 5, 2, 1e-5, false, ""}));

TEST(ForcesLayer, ParametersSurviveTheNextLayer) {
  // One input holds both layers, and each run consumes the next one. The second layer leaves out
  // par1 and par4, so their values can only come from the first.
  LayerInput in("forces { type = projected sigma_long = 1e-5 par1 = 1 par4 = 0.5 }\n"
                "forces { type = projected sigma_long = 2e-5 shield = 0.01 }\n");
  int err = 0;
  in.run("forces", force, err);
  ASSERT_EQ(err, 0);
  in.run("forces", force, err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(frccom.par1, 1);
  EXPECT_EQ(frccom.par4, 0.5);
  EXPECT_EQ(frccom.sigma_long, 2e-5);
  EXPECT_EQ(frccom.shield, 0.01);
  // Neither layer gives shield_max, so this is its value when the input is silent.
  EXPECT_EQ(frccom.shield_max, 0.3);
}

// Sigma files: rows accepted up to 1999, equal c*t rows, interpolation and
// its ends.
TEST(ForcesLayer, SigmaFiles) {
  // Builds n rows of c*t, a length and two more sizes. std::to_string keeps six decimals, just
  // enough for lengths in steps of 1e-5: row 0 is "0.000000 0.000010 1 1".
  auto rows = [](int n, double dt) {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::to_string(i * dt) + " " + std::to_string(1e-5 * (1 + i)) + " 1 1\n";
    return s;
  };
  for (int n : {1999, 2000}) {
    LayerInput in("forces { type = projected sigma_long = file sigma_file = s.dat }\n");
    in.write("s.dat", rows(n, 1.0));
    int err = 0;
    const std::string out = in.run("forces", force, err);
    EXPECT_EQ(err, n == 1999 ? 0 : 1) << n;
    EXPECT_NE(out.find("read subbunch properties"), std::string::npos);
    if (n == 2000) {
      EXPECT_NE(out.find("too many points in file: increase matist"), std::string::npos) << out;
    }
  }
  LayerInput in("forces { type = projected sigma_long = file sigma_file = s.dat }\n");
  // The second row is split over two lines and still counts as one, giving four rows: 1e-5 at 0,
  // 2e-5 and 3e-5 at 1, and 5e-5 at 3.
  in.write("s.dat", "0 1e-5 1 1\n1 2e-5\n 1 1\n1 3e-5 1 1\n3 5e-5 1 1\n");
  int err = 0;
  in.run("forces", force, err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(frccom.nsigtb, 4);
  ptcres(1);
  ptccom.npart = 1;
  // frcsub returns the interpolated length through frccom, not through an argument.
  auto at = [&](double t) {
    frcsub(ptccom.xph, ptccom.iph, t, 1, err);
    EXPECT_EQ(err, 0);
    return frccom.sigma_long;
  };
  // Before the first row and after the last one the end values hold; nothing is extrapolated.
  EXPECT_DOUBLE_EQ(at(-5), 1e-5);
  EXPECT_DOUBLE_EQ(at(0.5), 1.5e-5);
  EXPECT_DOUBLE_EQ(at(1), 2e-5);  // equal c*t rows: the earlier one
  // Past the double row the later entry is the starting point: halfway from 3e-5 at 1 to 5e-5 at
  // 3.
  EXPECT_DOUBLE_EQ(at(2), 4e-5);
  EXPECT_DOUBLE_EQ(at(9), 5e-5);
  // In turn: a word in place of a number, decreasing c*t, a negative length, an incomplete row and
  // an empty file.
  for (const char* bad : {"0 1e-5 1 1\n1 2e-5 x 1\n", "1 1e-5 1 1\n0 1e-5 1 1\n", "0 -1e-5 1 1\n", "0 1e-5 1\n", ""}) {
    LayerInput b("forces { type = projected sigma_long = file sigma_file = s.dat }\n");
    b.write("s.dat", bad);
    b.run("forces", force, err);
    EXPECT_EQ(err, 1) << bad;
  }
}

// Wake files: comment lines with "!" anywhere, the header checks.
TEST(ForcesLayer, WakeFiles) {
  // Two comment lines, then sigwak, stpwak, n1wak and n2wak. The table just reaches the required
  // three sigwak on both sides: 30 * 1e-5 = 3 * 1e-4.
  const std::string good = "a wake ! of a bunch\n!\n1e-4\n1e-5\n-30\n30\n";
  std::string values;
  for (int k = -30; k <= 30; ++k) values += std::to_string(k) + "\n";
  {
    LayerInput in("forces { type = projected sigma_long = 1e-5 wake_file = w.dat }\n");
    in.write("w.dat", good + values);
    int err = 0;
    const std::string out = in.run("forces", force, err);
    ASSERT_EQ(err, 0) << out;
    EXPECT_NE(out.find("read wakefile: w.dat"), std::string::npos);
    EXPECT_NE(out.find(" a wake ! of a bunch"), std::string::npos);
    EXPECT_TRUE(frccom.lwake);
    EXPECT_EQ(frccom.n1wak, -30);
    EXPECT_EQ(frccom.n2wak, 30);
    EXPECT_EQ(frccom.wakdat(1), -30);
    // wakdat counts from 1 while the wake index starts at n1wak, so index 30 is entry 30 + 30 + 1
    // = 61.
    EXPECT_EQ(frccom.wakdat(61), 30);
  }
  // Each text breaks one rule. With n2wak = 2147483647 the point count is 2147483678, more than a
  // 32-bit int holds, and it must still be reported as too many. The "data array" case supplies 2
  // of the 61 values.
  const struct {
    std::string text, message;
  } bad[] = {
      {"!\n0\n1e-5\n-30\n30\n", "sigwak.le.0"},
      {"1e-4\n-1\n-30\n30\n", "stpwak.le.0"},
      {"1e-4\n1e-5\n-29\n30\n", "n1wak*stpwak > -3*sigwak"},
      {"1e-4\n1e-5\n-30\n29\n", "n2wak*stpwak < 3*sigwak"},  // the table ends at 2.9 sigwak
      {"1e-4\n1e-5\n-30\n60000\n", "n2wak-n1wak+1.>.narcsr"},
      {"1e-4\n1e-5\n-30\n2147483647\n", "n2wak-n1wak+1.>.narcsr"},
      {"1e-4\n1e-5\n-30\n30\n1\n2\n", "data array"},
      {"! only comments\n", "end of file"},
  };
  for (const auto& c : bad) {
    // The wake file is read and checked even when the type is none.
    LayerInput in("forces { type = none wake_file = w.dat }\n");
    in.write("w.dat", c.text);
    int err = 0;
    const std::string out = in.run("forces", force, err);
    EXPECT_EQ(err, 1) << c.text;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_NE(out.find(" error in force\n"), std::string::npos) << out;
  }
}

TEST(Frcsub, RelativeLengthWithoutSourcesFails) {
  // Set directly, without the reader, to ask for a length relative to the bunch.
  frccom.lrlong = true;
  frccom.relative_long = 0.1;
  frccom.sigma_long = 7e-6;
  ptcres(3);
  ptccom.npart = 3;
  for (int i = 1; i <= 3; ++i) {
    ptccom.xph(1, i) = 1e-4 * i;
    ptccom.xph(7, i) = 1e-12;
    // The particles keep their charge and distinct positions; the source flag alone excludes them.
    ptccom.source(i) = 0;
  }
  int err = 0;
  ::testing::internal::CaptureStdout();
  frcsub(ptccom.xph, ptccom.iph, 0, 1, err);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(err, 1);
  EXPECT_NE(out.find("error in frcsub (sub-bunch dimensions)"), std::string::npos);
  // A failed call leaves the previous length in place.
  EXPECT_EQ(frccom.sigma_long, 7e-6);
}

// forcei counts the evaluation of its method, sets the sub-bunch
// dimensions, runs the projected method or gives zero forces for none, and
// adds its line to a failure.
TEST(Forcei, DispatchCountsAndFailures) {
  const struct {
    int method;
    bool relative_without_sources;
    int err;
    std::vector<std::string> lines;  // printed in this order
  } cases[] = {
      {frc_none, false, 0, {}},
      {frc_projected, false, 0, {}},
      {frc_projected, true, 1, {"error in frcsub (sub-bunch dimensions)", "error in forcei"}},
  };
  for (const auto& c : cases) {
    BendBunch bb{10.0, 3.0, momentum_of(5e9), 1e-9};
    std::vector<double> z(30);
    for (int i = 0; i < 30; ++i) z[i] = 2e-6 * (i - 15);
    bb.build(z, 2.5);
    frccom.sigma_long = 5e-6;
    // Method m is counted in frccnt[m - 1], so this is the projected method's counter.
    frccom.frccnt[0] = 4;  // counts of earlier evaluations stay
    if (c.relative_without_sources) {
      frccom.lrlong = true;
      frccom.relative_long = 0.1;
      for (int i = 1; i <= 30; ++i) ptccom.source(i) = 0;
    }
    fortio::Array<double, 2> f({1, 3}, {1, 30});
    // A filler that is neither zero nor a likely force, so the zeros expected for none must have
    // been written by forcei.
    f.fill(7.0);
    int err = -1;
    ::testing::internal::CaptureStdout();
    forcei(c.method, ptccom.xph, ptccom.iph, 0.0, f, err);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(err, c.err) << c.method << out;
    // The search resumes after each match, which enforces the order: frcsub's message first, then
    // the line forcei adds.
    std::size_t at = 0;
    for (const std::string& line : c.lines) {
      const std::size_t p = out.find(line, at);
      ASSERT_NE(p, std::string::npos) << c.method << ": " << line << "\n" << out;
      at = p + line.size();
    }
    if (c.lines.empty()) {
      EXPECT_EQ(out, "") << c.method;
    }
    // The count rises even when the evaluation fails: both projected cases end at 4 + 1 = 5, while
    // none leaves the 4 and the other counters stay 0.
    for (int m = 1; m <= 5; ++m)
      EXPECT_EQ(frccom.frccnt[m - 1], (m == 1 ? 4 : 0) + (m == c.method ? 1 : 0)) << c.method << " " << m;
    if (c.method == frc_none) {
      for (int i = 1; i <= 30; ++i)
        for (int j = 1; j <= 3; ++j) ASSERT_EQ(f(j, i), 0);
    }
    if (c.method == frc_projected && c.err == 0) {
      EXPECT_NE(f(1, 1), 0);  // 1.5 m deep in the bend
      EXPECT_EQ(f(2, 1), 0);
    }
  }
}

}  // namespace
}  // namespace kalindor::testing
