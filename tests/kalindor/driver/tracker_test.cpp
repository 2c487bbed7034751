// The "track_step" and "tracker" layers, the set-up of a run and the step
// control: adaptive steps, landing on the end time, the arc limit, duty
// synchronisation and the time grid.
#include "kalindor/driver/tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>
#include <ostream>

#include "fortio/format.h"
#include "kalindor/core/fileio.h"
#include "kalindor/core/latcom.h"
#include "kalindor/core/ptccom.h"
#include "kalindor/driver/trkstp.h"
#include "lattice_fixture.h"
#include "layer_input.h"

namespace kalindor {
namespace {

using testing::LayerInput;

size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

// ------------------------------------------------------------ track_step

struct StepCase {
  const char* body;
  bool ok;
  double min, max, first;
  bool prec;
};

// The case by its body in test listings.
void PrintTo(const StepCase& c, std::ostream* os) { *os << (*c.body ? c.body : "no settings"); }

class TrackStepBodies : public ::testing::TestWithParam<StepCase> {};

TEST_P(TrackStepBodies, SettingsOrFailure) {
  const StepCase& c = GetParam();
  LayerInput in(std::string("track_step { ") + c.body + " }\n");
  int err = 0;
  trkini(err);
  const std::string out = in.run("track_step", track_step, err);
  if (!c.ok) {
    EXPECT_EQ(err, 1) << c.body;
    EXPECT_NE(out.find(" error in track_step\n"), std::string::npos) << out;
    return;
  }
  ASSERT_EQ(err, 0) << c.body << "\n" << out;
  EXPECT_DOUBLE_EQ(stpcom.ct_step_min, c.min) << c.body;
  EXPECT_DOUBLE_EQ(stpcom.ct_step_max, c.max) << c.body;
  EXPECT_DOUBLE_EQ(stpcom.ct_step_first, c.first) << c.body;
  EXPECT_EQ(stpcom.lprec, c.prec) << c.body;
  EXPECT_FALSE(stpcom.lgrid);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrackStepBodies,
    ::testing::Values(StepCase{"", true, 0.01, 0.1, 0.1, true},
                      StepCase{"ct_step_max = 0.005", true, 0.0025, 0.005, 0.005, true},
                      StepCase{"ct_step_max = 0.05 ct_step_min = 0.02", true, 0.02, 0.05, 0.05, true},
                      StepCase{"ct_step_min = 0.2", false, 0, 0, 0, true},
                      StepCase{"ct_step_min = 0.05 ct_step_first = 0.05", true, 0.05, 0.1, 0.05, true},
                      StepCase{"ct_step_first = 0.01", true, 0.01, 0.1, 0.01, true},
                      StepCase{"ct_step_first = 0.1", true, 0.01, 0.1, 0.1, true},
                      StepCase{"ct_step_first = 0.0099", false, 0, 0, 0, true},
                      StepCase{"ct_step_first = 0.11", false, 0, 0, 0, true},
                      StepCase{"ct_step_max = -1", false, 0, 0, 0, true},
                      StepCase{"precondition = Yes", true, 0.01, 0.1, 0.1, false},
                      StepCase{"precondition = no", true, 0.01, 0.1, 0.1, false},
                      StepCase{"precondition = yes", true, 0.01, 0.1, 0.1, true},
                      StepCase{"iterative = 0", false, 0, 0, 0, true},
                      StepCase{"iterative = 1.5", false, 0, 0, 0, true},
                      StepCase{"error_per_ct = 0", false, 0, 0, 0, true},
                      StepCase{"error_weight_momentum = -1", false, 0, 0, 0, true},
                      StepCase{"increase_factor = 0.9", false, 0, 0, 0, true},
                      StepCase{"arc_factor = 1.01", false, 0, 0, 0, true},
                      StepCase{"steps_tolerance = 0", false, 0, 0, 0, true},
                      StepCase{"time_step = 1", false, 0, 0, 0, true}));

TEST(TrackStep, SettingsAccumulateOverLayers) {
  LayerInput in("track_step { iterative = 5 duty_steps = no }\ntrack_step { arc_factor = 0.25 }\n");
  int err = 0;
  trkini(err);
  in.run("track_step", track_step, err);
  in.run("track_step", track_step, err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(stpcom.maxit, 5);
  EXPECT_FALSE(stpcom.lduty);
  EXPECT_DOUBLE_EQ(stpcom.arc_factor, 0.25);
}

// Time-grid files: one value per record, the rest of the record ignored.
std::string grid_of(int n) {
  std::ostringstream s;
  for (int i = 1; i <= n; ++i) s << 0.001 * i << " extra text\n";
  return s.str();
}

struct GridCase {
  const char* what;
  std::string file;
  int ngrid;        // -1: the layer fails
  const char* msg;  // the failure's own message
  bool names_file = false;
};

TEST(TrackStep, TimeGridFiles) {
  for (const GridCase& c :
       {GridCase{"1999 values", grid_of(1999), 1999, ""},
        GridCase{"2000 values", grid_of(2000), -1, "too many points in time_grid_file: increase matist"},
        GridCase{"equal neighbours", "0.1\n0.2\n0.2\n0.3\n", 4, ""},
        GridCase{"blank record", "0.1\n\n0.3\n", 2, ""},
        GridCase{"decreasing", "0.1\n0.3\n0.2\n", -1, "values in time_grid_file not increasing"},
        GridCase{"empty", "", -1, "error in time_grid_file: no value in ", true},
        GridCase{"not a number", "0.1\nabc\n", -1, "error in time_grid_file: no number in line 2 of ", true}}) {
    LayerInput in("track_step { time_grid_file = grid.dat }\n");
    in.write("grid.dat", c.file);
    int err = 0;
    trkini(err);
    const std::string out = in.run("track_step", track_step, err);
    EXPECT_NE(out.find(" read time_grid_file\n"), std::string::npos) << c.what;
    if (c.ngrid < 0) {
      EXPECT_EQ(err, 1) << c.what;
      EXPECT_NE(out.find(std::string(" ") + c.msg), std::string::npos) << c.what << "\n" << out;
      if (c.names_file) {
        EXPECT_NE(out.find("grid.dat"), std::string::npos) << out;
      }
      EXPECT_NE(out.find(" error in track_step\n"), std::string::npos) << c.what;
    } else {
      EXPECT_EQ(err, 0) << c.what << "\n" << out;
      EXPECT_EQ(stpcom.ngrid, c.ngrid) << c.what;
      EXPECT_TRUE(stpcom.lgrid);
    }
    EXPECT_FALSE(ficom.busy[20]) << c.what << ": the file is closed";
  }
  // A missing file fails the layer.
  LayerInput in("track_step { time_grid_file = none.dat }\n");
  int err = 0;
  in.run("track_step", track_step, err);
  EXPECT_EQ(err, 1);
}

// ------------------------------------------------------------ tracker and trkset

struct RunCase {
  const char* body;
  std::optional<double> end;  // the end time resolved, none when trkset fails
  const char* msg;
};

TEST(Tracker, EndTimeOfTheRun) {
  using namespace kalindor::testing;
  for (const RunCase& c :
       {RunCase{"delta_time_c0 = 1 end_time_c0 = 5", 3.0, ""},
        RunCase{"end_time_c0 = 5", 5.0, ""},
        RunCase{"end_time_c0 = 5 end_time_shift_c0 = 1", 5.0, ""},
        RunCase{"delta_time_c0 = 1 end_time_marker = m1 end_time_shift_c0 = 0.5", -1, ""},
        RunCase{"end_time_marker = m1", -2, ""},
        RunCase{"end_time_c0 = 2", std::nullopt, "error: end time < particle time"},
        RunCase{"end_time_c0 = 1", std::nullopt, "error: end time < particle time"},
        RunCase{"", std::nullopt, "error: end time is undefined"},
        RunCase{"end_time_marker = m9 end_time_c0 = 8", std::nullopt, "error: unknown marker for track time"}}) {
    LayerInput in(std::string("tracker { ") + c.body + " }\n");
    drift(4.0, "m1");
    bunch(1, 10.0, 2.0);
    int err = 0;
    inila2(err);
    ASSERT_EQ(err, 0);
    const std::string read = in.run("tracker", tracker, err);
    ASSERT_EQ(err, 0) << c.body << read;
    ::testing::internal::CaptureStdout();
    trkset(err);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const double ct_m1 = latcom.ctfb(1);
    if (!c.end) {
      EXPECT_EQ(err, 1) << c.body;
      EXPECT_NE(out.find(std::string(" ") + c.msg), std::string::npos) << c.body << "\n" << out;
      EXPECT_EQ(out.find("start time"), std::string::npos) << c.body;
      continue;
    }
    EXPECT_EQ(err, 0) << c.body << "\n" << out;
    const double want = *c.end == -1 ? ct_m1 + 0.5 : *c.end == -2 ? ct_m1 : *c.end;
    EXPECT_DOUBLE_EQ(trkcom.end_time_c0, want) << c.body;
    EXPECT_NE(out.find(" tracking to end_time =" + fortio::list(want)), std::string::npos) << out;
  }
}

TEST(Tracker, ReportOfTheSetUp) {
  using namespace kalindor::testing;
  LayerInput in("track_step { duty_steps = no iterative = 1 }\ntracker { delta_time_c0 = 1 }\n");
  bunch(1, 10.0);
  int err = 0;
  trkini(err);
  in.run("track_step", track_step, err);
  in.run("tracker", tracker, err);
  ::testing::internal::CaptureStdout();
  trkset(err);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(err, 0) << out;
  std::string want;
  for (const std::string& l :
       {std::string(), "start time           =" + fortio::list(0.0), "tracking to end_time =" + fortio::list(1.0),
        std::string("without self force"), std::string("with pre-conditioning"),
        "ct_step_min                   =" + fortio::list(0.01), "ct_step_max                   =" + fortio::list(0.1),
        "ct_step_first                 =" + fortio::list(0.1), "increase_factor               =" + fortio::list(2.0),
        "arc_factor                    =" + fortio::list(0.5), std::string()}) {
    // An empty line is one blank written after the printer's own.
    std::string line = " " + l;
    if (l.empty())
      line = "  ";
    else if (line.size() < 73)
      line.resize(73, ' ');
    want += line + "\n";
  }
  EXPECT_EQ(out, want);
}

TEST(Tracker, RunWithoutParticlesIsRefused) {
  LayerInput in("tracker { end_time_c0 = 5 }\n");
  int err = 0;
  in.run("tracker", tracker, err);
  ASSERT_EQ(err, 0);
  ::testing::internal::CaptureStdout();
  trkset(err);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(err, 1);
  EXPECT_NE(out.find(" error: no particles to track"), std::string::npos) << out;
}

TEST(Tracker, BodyThatIsNotANumberFails) {
  LayerInput in("tracker { end_time_c0 = soon }\n");
  int err = 0;
  const std::string out = in.run("tracker", tracker, err);
  EXPECT_EQ(err, 1);
  EXPECT_NE(out.find(" error in tracker\n"), std::string::npos) << out;
}

// ------------------------------------------------------------ step control

struct Step {
  double from, to;
  bool cont;
};

// The driver's time loop without monitors: the steps taken and the screen.
std::vector<Step> run_steps(std::string& out, int limit = 100000) {
  std::vector<Step> steps;
  ::testing::internal::CaptureStdout();
  double ct = ptccom.ctptcl;
  bool first = true, cont = true;
  int err = 0;
  while (cont && limit-- > 0) {
    double e = 0;
    trkadv(ct, e, err);
    if (err != 0) break;
    const double from = ptccom.ctptcl;
    stpnxt(ct, first, cont);
    steps.push_back({from, ct, cont});
  }
  out = ::testing::internal::GetCapturedStdout();
  return steps;
}

TEST(StepControl, LastStepLandsOnTheEndTime) {
  using namespace kalindor::testing;
  reset_state();
  int err = 0;
  trkini(err);
  bunch(1, 10.0, 0.3);
  trkcom.end_time_c0 = 1.7;
  std::string out;
  const auto steps = run_steps(out);
  ASSERT_GE(steps.size(), 3u);
  EXPECT_DOUBLE_EQ(steps.front().to - steps.front().from, stpcom.ct_step_first);  // straight: no arc limit
  const Step& last = steps[steps.size() - 2];
  EXPECT_TRUE(last.cont);
  EXPECT_EQ(last.to, 1.7);
  EXPECT_EQ(ptccom.ctptcl, 1.7);
  EXPECT_FALSE(steps.back().cont);
  EXPECT_EQ(steps.back().to, 1.7);
  for (size_t k = 0; k + 1 < steps.size(); ++k) {
    const double h = steps[k].to - steps[k].from;
    EXPECT_LE(h, stpcom.ct_step_max * (1 + 1e-12)) << k;
    EXPECT_GT(h, 0) << k;
  }
  // The approach to the end is planned: the last step is not a sliver.
  EXPECT_GT(last.to - last.from, 0.25 * stpcom.ct_step_max);
  const size_t tail = out.rfind(" ctstep=");
  EXPECT_EQ(out.substr(tail), " ctstep= 0.00000 ---> ct=   1.70000\n");
  EXPECT_EQ(count(out, "--- duty"), 0u);
}

TEST(StepControl, StepGrowsByTheIncreaseFactorFromTheMinimum) {
  using namespace kalindor::testing;
  reset_state();
  int err = 0;
  trkini(err);
  stpcom.ct_step_first = 0.01;
  stpcom.ct_step_max = 1;
  bunch(1, 10.0);
  trkcom.end_time_c0 = 100;
  std::string out;
  const auto steps = run_steps(out, 5);
  ASSERT_EQ(steps.size(), 5u);
  // Each step is the last one doubled, shortened a little by the plan of the
  // approach to the far end (by less than a quarter of the longest step).
  const double want[5] = {0.01, 0.02, 0.04, 0.08, 0.16};
  double last = 0.005;
  for (int k = 0; k < 5; ++k) {
    const double h = steps[k].to - steps[k].from;
    EXPECT_NEAR(h, want[k], want[k] * 0.25 / 100) << k;
    EXPECT_LE(h, 2 * last * (1 + 1e-12)) << k;
    last = h;
  }
}

// Field sources of rms length 50 um (charges at 0 and +-61.24 um) in a bend
// of radius 10 m: steps that start in the bend reach the arc limit
// 0.5 (24 sigma R^2)^0.3333333 = 0.24662 m and never exceed it.
TEST(StepControl, ArcLimitInABend) {
  using namespace kalindor::testing;
  reset_state();
  int err = 0;
  trkini(err);
  stpcom.ct_step_max = 1.0;
  stpcom.ct_step_first = 1.0;
  stpcom.lduty = false;
  drift(1e-4);
  bend(10.0, 20.0);
  bunch(3, 1e4);
  for (int i = 1; i <= 3; ++i) {
    ptccom.xph(1, i) = 1e-3;
    ptccom.xph(7, i) = 1e-12;
  }
  ptccom.xph(1, 2) += 61.24e-6;
  ptccom.xph(1, 3) -= 61.24e-6;
  inila2(err);
  ASSERT_EQ(err, 0);
  ASSERT_EQ(ptccom.iph(1, 1), 2);
  const double sigma = 61.24e-6 * std::sqrt(2.0 / 3.0);  // 50 um
  const double limit = 0.5 * std::pow(24 * sigma * 100, 0.3333333);
  EXPECT_NEAR(limit, 0.24662, 1e-5);
  // An end a little short of four steps of the limit: the plan of the
  // approach then keeps the first step whole.
  trkcom.end_time_c0 = 3.9 * limit;
  std::string out;
  const auto steps = run_steps(out);
  ASSERT_GE(steps.size(), 4u) << out;
  EXPECT_NEAR(steps[0].to - steps[0].from, limit, 1e-12) << out;
  for (const Step& st : steps) EXPECT_LE(st.to - st.from, limit * (1 + 1e-12)) << out;
  EXPECT_EQ(ptccom.ctptcl, 3.9 * limit);
  // The bunch is turned against its spread along X: its length shrinks.
  EXPECT_LT(ptccom.rmssz[0], sigma);
  EXPECT_EQ(ptccom.iph(1, 1), 2);  // still in the bend
}

// A duty boundary: one step ends just before the first particle reaches it,
// the next just after the last one has passed it.
TEST(StepControl, DutyStepsFrameThePassageOfTheBunch) {
  using namespace kalindor::testing;
  for (bool duty : {true, false}) {
    reset_state();
    int err = 0;
    trkini(err);
    drift(1.0, "undefined", duty);
    drift(1.0);
    bunch(3, 1e3);
    ptccom.xph(1, 2) = 1e-3;
    ptccom.xph(1, 3) = -2e-3;
    inila2(err);
    ASSERT_EQ(err, 0);
    trkcom.end_time_c0 = 1.5;
    std::string out;
    const auto steps = run_steps(out);
    EXPECT_EQ(steps.back().to, 1.5) << duty;
    if (!duty) {
      EXPECT_EQ(count(out, "--- duty --------------"), 0u) << out;
      continue;
    }
    EXPECT_EQ(count(out, "--- duty --------------"), 2u) << out;
    const double beta = beta_of(1e3);
    const double first = (1.0 - 1e-3) / beta, last = (1.0 + 2e-3) / beta;
    bool before = false, after = false;
    for (size_t k = 0; k + 1 < steps.size(); ++k) {
      if (std::fabs(steps[k].to - first) < 0.02 * (last - first) + 1e-9 && steps[k].to < first) before = true;
      if (steps[k].from < first && steps[k].to > last && steps[k].to - last < 0.2 * (last - first) + 1e-9) after = true;
    }
    EXPECT_TRUE(before) << out;
    EXPECT_TRUE(after) << out;
  }
}

TEST(StepControl, TimeGrid) {
  using namespace kalindor::testing;
  reset_state();
  int err = 0;
  trkini(err);
  bunch(1, 10.0, 0.2);
  const double grid[5] = {0.1, 0.2, 0.200001, 0.5, 0.9};
  for (int k = 0; k < 5; ++k) stpcom.ctgrid(k + 1) = grid[k];
  stpcom.ngrid = 5;
  stpcom.lgrid = true;
  trkcom.end_time_c0 = 0.8;
  std::string out;
  const auto steps = run_steps(out);
  // 0.2 is the bunch's c*t and 0.200001 within the tolerance: both skipped;
  // 0.9 lies beyond the end, which the run therefore does not reach.
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].to, 0.5);
  EXPECT_FALSE(steps[1].cont);
  EXPECT_EQ(ptccom.ctptcl, 0.5);
  EXPECT_EQ(out, " ctstep= 0.30000 ---> ct=   0.50000   (steps_file)\n");
}

// Two duty boundaries closer together than the bunch is long: when the bunch
// has passed the first, its head is past the second already; the run goes on
// to its end instead of stopping there.
TEST(StepControl, RunGoesOnWhenTheBunchStraddlesTheNextDutyBoundary) {
  using namespace kalindor::testing;
  reset_state();
  int err = 0;
  trkini(err);
  drift(1.0, "undefined", true);
  drift(0.0005, "undefined", true);
  drift(1.0);
  bunch(3, 1e3);
  ptccom.xph(1, 2) = 1e-3;
  ptccom.xph(1, 3) = -1e-3;
  inila2(err);
  ASSERT_EQ(err, 0);
  trkcom.end_time_c0 = 2.0;
  std::string out;
  const auto steps = run_steps(out);
  EXPECT_EQ(ptccom.ctptcl, 2.0) << out;
  EXPECT_FALSE(steps.back().cont);
}

}  // namespace
}  // namespace kalindor
