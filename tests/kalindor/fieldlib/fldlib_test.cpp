#include "kalindor/fieldlib/fldlib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "fld_fixture.h"
#include "kalindor/fieldlib/fldconv.h"

namespace kalindor::testing {
namespace {

const char* const labels[] = {"undefined hc    =", "undefined q0    =", "undefined sigmat=", "undefined xnsigt=",
                              "undefined Rintmi=", "undefined Rintma=", "undefined Slow  =", "undefined Shigh =",
                              "undefined sstpma=", "undefined relacc="};

// A check that fails: the settings given after the valid ones, and the
// labels that must be listed (every other label must not).
struct BadCheck {
  const char* name;
  std::vector<std::pair<const char*, double>> after;
  std::vector<std::string> listed;
  bool skip_valid;  // start from no settings at all
};

// The case by its name in test listings.
void PrintTo(const BadCheck& c, std::ostream* os) { *os << c.name; }

class FinitCheck : public ::testing::TestWithParam<BadCheck> {};

TEST_P(FinitCheck, ListsEveryFailingSlot) {
  const BadCheck& c = GetParam();
  reset_state();
  if (!c.skip_valid) valid_settings();
  for (const auto& [name, value] : c.after) finit(name, value);
  const std::string out = library_stop([] { finit("check", 0); });
  EXPECT_EQ(out.rfind(" error in finit: undefined setings\n", 0), 0u) << out;
  for (const char* label : labels) {
    const bool expected = std::find(c.listed.begin(), c.listed.end(), label) != c.listed.end();
    EXPECT_EQ(out.find(std::string(" ") + label) != std::string::npos, expected) << label << "\n" << out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FinitCheck,
    ::testing::Values(
        BadCheck{"negative_hc", {{"hc", -0.1}}, {"undefined hc    ="}, false},
        BadCheck{"zero_q0", {{"q0", 0}}, {"undefined q0    ="}, false},
        BadCheck{"negative_xnsigt", {{"xnsigt", -1}}, {"undefined xnsigt="}, false},
        BadCheck{"rintmi_above_rintma", {{"Rintmi", 0.7}}, {"undefined Rintmi=", "undefined Rintma="}, false},
        BadCheck{"slow_above_shigh", {{"slow", 2}}, {"undefined Slow  =", "undefined Shigh ="}, false},
        BadCheck{"zero_sstpma", {{"sstpma", 0}}, {"undefined sstpma="}, false},
        BadCheck{"negative_relacc", {{"relacc", -1e-4}}, {"undefined relacc="}, false},
        BadCheck{"nothing_given",
                 {},
                 {labels[0], labels[1], labels[2], labels[3], labels[4], labels[5], labels[6], labels[7], labels[8],
                  labels[9]},
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Finit, ValidCheckPrintsNothing) {
  valid_settings();
  EXPECT_EQ(printed([] { finit("check", 0); }), "");
  // Lower-case and trailing blanks are accepted for the path settings.
  finit("shigh   ", 3);
  EXPECT_EQ(fldcom.shigh, 3);
}

TEST(Finit, FldfrcBeforeSigmatStops) {
  StraightPath::install(100);
  finit("q0", 1);
  finit("xnsigt", 5);
  finit("relacc", 1e-4);
  finit("hc", 0);
  finit("rintmi", 1e-6);
  finit("Slow", -1);
  finit("Shigh", 1);
  finit("sstpma", 0.1);
  finit("Rintma", 0.5);
  std::array<double, 14> F{};
  const std::string out = library_stop([&] { fldfrc(0, {0, 0, 0}, 100, {1, 0, 0}, F); });
  EXPECT_EQ(out.rfind(" error in finit: undefined setings\n", 0), 0u) << out;
  const auto at = out.find(" undefined sigmat=");
  ASSERT_NE(at, std::string::npos) << out;
  const std::string value = out.substr(at + 18, out.find('\n', at) - at - 18);
  EXPECT_EQ(std::stod(value), 0) << value;
  EXPECT_EQ(out.find("undefined q0"), std::string::npos) << out;
  EXPECT_EQ(StraightPath::calls, 0);
}

TEST(Finit, DefaultsFlagsAndMethods) {
  finit("q0", 1);
  EXPECT_EQ(fldcom.hmax, 0.5);
  EXPECT_FALSE(fldcom.zsymmetry);
  double m = -1;
  fcoget("method", m);
  EXPECT_EQ(m, 0);
  finit("hmax", 0.25);
  finit("q0", 2);  // the default is applied once only
  EXPECT_EQ(fldcom.hmax, 0.25);

  // Flags: set when the value rounds to 1.
  struct FlagCase {
    const char* name;
    bool Fldcom::*member;
  };
  for (const FlagCase& fc : {FlagCase{"notalman", &Fldcom::notalman}, FlagCase{"nogamma2", &Fldcom::nogamma2},
                             FlagCase{"zsymmetry", &Fldcom::zsymmetry}, FlagCase{"1dmirror", &Fldcom::mirror1d},
                             FlagCase{"1dpoleex", &Fldcom::poleex1d}}) {
    finit(fc.name, 0.8);
    EXPECT_TRUE(fldcom.*fc.member) << fc.name;
    finit(fc.name, 2);
    EXPECT_FALSE(fldcom.*fc.member) << fc.name;
  }

  // "method" 2, then 7 (ignored), then "sigmaz": method 2 keeps, size stored.
  finit("method", 2);
  finit("method", 7);
  finit("sigmaz", 1e-4);
  fcoget("method", m);
  EXPECT_EQ(m, 2);
  double v = 0;
  fcoget("sigmaz", v);
  EXPECT_EQ(v, 1e-4);
  // "sigmaz" 0 turns the convolution off.
  finit("sigmaz", 0);
  fcoget("method", m);
  EXPECT_EQ(m, 0);
  // A size without a method smears vertically (method 1).
  finit("sigmaz", 2e-4);
  fcoget("method", m);
  EXPECT_EQ(m, 1);
  EXPECT_EQ(fldcom.ex, 0);
  EXPECT_EQ(fldcom.ey, 0);
  EXPECT_EQ(fldcom.ez, 1);
  // "sigmar": two sizes (method 3) with the derived sizes.
  finit("sigmar", 1e-4);
  fcoget("method", m);
  EXPECT_EQ(m, 3);
  EXPECT_TRUE(fldcom.zgreat);
  EXPECT_EQ(fldcom.sigmin, 1e-4);
  EXPECT_NEAR(fldcom.sigdif, std::sqrt(3.0) * 1e-4, 1e-18);
  finit("sigmar", -1);
  fcoget("method", m);
  EXPECT_EQ(m, 0);
  finit("xnsigz", 3);  // accepted, no effect
}

TEST(Finit, UnknownNameStops) {
  const std::string out = library_stop([] { finit("sigmaq", 1); });
  EXPECT_EQ(out, " error in fld_cont/finit: unknown action\n sigmaq\n");
}

TEST(Fldver, RecordLines) {
  std::string line;
  int count = 0;
  fldver(line, 2, count);
  EXPECT_EQ(line, std::string(80, ' '));
  EXPECT_EQ(count, 1);
  fldver(line, 1, count);
  EXPECT_EQ(line.size(), 80u);
  EXPECT_EQ(line.rfind("fld_version = fld3f3_13_no_wint2  from 17.03.05", 0), 0u);
  // fldvpr on standard output: the record on the unit, then through flderr.
  EXPECT_EQ(printed([] { fldvpr(6); }), "fld_version = fld3f3_13_no_wint2  from 17.03.05\n"
                                        " fld_version = fld3f3_13_no_wint2  from 17.03.05\n");
}

// ------------------------------------------------------------- path cache
TEST(PathCache, LevelsAndRequests) {
  StraightPath::install(10);
  Path11 rec;
  double beta = 0;
  pthget(0.3, 3, rec, beta);
  EXPECT_EQ(StraightPath::calls, 1);
  EXPECT_EQ(StraightPath::last_level, 3);
  EXPECT_EQ(rec[2], 0.3);
  EXPECT_NEAR(beta, std::sqrt(1 - 0.01), 1e-16);
  pthget(0.3, 1, rec, beta);  // lower level, same s: from the cache
  pthget(0.3, 3, rec, beta);
  EXPECT_EQ(StraightPath::calls, 1);
  // A higher level asks again, rounded up to the next of 3, 7, 15, 31.
  const std::pair<int, int> levels[] = {{5, 7}, {13, 15}, {16, 31}, {40, 31}};
  int calls = 1;
  for (const auto& [asked, used] : levels) {
    pthinv();
    pthget(0.3, 3, rec, beta);
    pthget(0.3, asked, rec, beta);
    calls += 2;
    EXPECT_EQ(StraightPath::calls, calls) << asked;
    EXPECT_EQ(StraightPath::last_level, used) << asked;
  }
  // Another s asks again; an invalidated cache asks again.
  pthget(0.4, 3, rec, beta);
  pthinv();
  pthget(0.4, 3, rec, beta);
  EXPECT_EQ(StraightPath::calls, calls + 2);
}

// ----------------------------------------------------------------- fldfrc
// A field of the bunch given by the test: E and cB constant, the rest numbered.
constexpr Fld15 given{1e3, -2e3, 5e2, 0, 0, 4e3, 7, 8, 9, 10, 11, 12, 13, 14, 15};
void given_field(double, const Vec3&, double, const Vec3&, Fld15& R) { R = given; }

TEST(Fldfrc, LorentzForceOfTheTestParticle) {
  StraightPath::install(50);
  fldhok.fldcal = given_field;
  valid_settings();
  Path11 rec;
  double beta = 0;
  pthget(0.0, 31, rec, beta);  // the middle of [Slow, Shigh], where the projection starts
  const int before = StraightPath::calls;
  // A test particle moving across the path (along y): w = beta n - beta_p t_p
  // = (-beta_p, beta, 0), and with cB = (0, 0, B) the force adds
  // w x cB = (beta B, beta_p B, 0) to E.
  const double gamma = 20, b = std::sqrt(1 - 1 / (gamma * gamma)), bp = std::sqrt(1 - 1 / (50.0 * 50.0));
  std::array<double, 14> F{};
  fldfrc(1e-9, {0, 0.001, 0}, gamma, {0, 1, 0}, F);
  EXPECT_GT(StraightPath::calls, before);  // the cache was invalidated
  EXPECT_NEAR(F[0], 1e3 + b * 4e3, 1e-9);
  EXPECT_NEAR(F[1], -2e3 + bp * 4e3, 1e-9);
  EXPECT_NEAR(F[2], 5e2, 1e-12);
  for (int i = 3; i < 14; ++i) EXPECT_EQ(F[i], given[i]) << i;
  // A test particle moving with the reference feels no magnetic force.
  fldfrc(1e-9, {0, 0.001, 0}, 50, {1, 0, 0}, F);
  EXPECT_NEAR(F[0], 1e3, 1e-9);
  EXPECT_NEAR(F[1], -2e3, 1e-9);
  // The line density was set up from the settings.
  EXPECT_EQ(fldcom.lam_sigmat, 1e-12);
  EXPECT_EQ(fldcom.lam_xnsigt, 5);
}

}  // namespace
}  // namespace kalindor::testing
