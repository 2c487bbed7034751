#include "vorix/core/stop.h"
#include "vorix/run/step_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <ostream>

#include "vorix/core/bunch.h"
#include "vorix/core/contrl.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/state.h"

namespace vorix {
namespace {

constexpr double c_light = 0.299792458;  // [m/ns]

void zone(int j, double z1, double z2, double h) {
  input.h_zone(1, j) = z1;
  input.h_zone(2, j) = z2;
  input.h_zone(3, j) = h;
}

struct ZoneCase {
  double z_tail, z_head;
  double h_max, h_min;  // limits after set_h
};

// The case by the bunch's place in test listings.
void PrintTo(const ZoneCase& c, std::ostream* os) { *os << "tail " << c.z_tail << " m, head " << c.z_head << " m"; }

// Deck limits 1e-3 and 5e-4 ns, saved limits 2e-3 and 2e-5 ns, so that an
// untouched limit, a zone limit and a saved limit are told apart.
void deck_limits() {
  input.h_max = 1e-3;
  input.h_min = 5e-4;
  input.h_max_save = 2e-3;
  input.h_min_save = 2e-5;
}

class OneZone : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(OneZone, LimitsFollowTheBunchThroughTheZone) {
  deck_limits();
  zone(1, 0.1, 0.2, 1e-4);
  input.n_h_zone = 2;
  const ZoneCase& c = GetParam();
  bunch.z_tail = c.z_tail;
  bunch.z_head = c.z_head;
  set_h();
  EXPECT_EQ(input.h_max, c.h_max);
  EXPECT_EQ(input.h_min, c.h_min);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, OneZone,
    ::testing::Values(ZoneCase{0.05, 0.09, 1e-3, 5e-4},    // head before the zone: untouched
                      ZoneCase{0.05, 0.1, 1e-4, 2e-5},     // head at its start: zone step
                      ZoneCase{0.15, 0.25, 1e-4, 2e-5},    // head beyond, tail inside
                      ZoneCase{0.2, 0.3, 1e-4, 2e-5},      // tail at its end
                      ZoneCase{0.21, 0.3, 2e-3, 2e-5}));   // tail beyond: saved limits

TEST(SetH, ZoneStepAboveSavedMinimumKeepsTheMinimum) {
  deck_limits();
  input.h_min_save = 1e-5;
  zone(1, 0.1, 0.2, 1e-6);
  input.n_h_zone = 2;
  bunch.z_tail = bunch.z_head = 0.15;
  set_h();
  EXPECT_EQ(input.h_max, 1e-6);
  EXPECT_EQ(input.h_min, 1e-6);
}

TEST(SetH, OverlappingZonesUseSavedLimitsUntilTheTailLeavesTheFirst) {
  deck_limits();
  zone(1, 0.1, 0.2, 1e-4);
  zone(2, 0.15, 0.3, 3e-4);
  input.n_h_zone = 3;
  const auto at = [](double tail, double head) {
    bunch.z_tail = tail;
    bunch.z_head = head;
    set_h();
    return input.h_max;
  };
  EXPECT_EQ(at(0.12, 0.14), 1e-4);  // inside zone 1 only
  EXPECT_EQ(at(0.12, 0.16), 2e-3);  // head in zone 2, tail still in zone 1
  EXPECT_EQ(at(0.21, 0.29), 3e-4);  // tail past zone 1: zone 2 gives the step
  EXPECT_EQ(at(0.31, 0.4), 2e-3);
}

TEST(SetH, NoZoneLeavesLimits) {
  deck_limits();
  input.n_h_zone = 1;
  set_h();
  EXPECT_EQ(input.h_max, 1e-3);
  EXPECT_EQ(input.h_min, 5e-4);
}

std::string init_limits(double cacc, double mass, bool& stopped) {
  stopped = false;
  ::testing::internal::CaptureStdout();
  try {
    init_step_limits(cacc, mass);
  } catch (const ProgramStop&) {
    stopped = true;
  }
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

TEST(InitStepLimits, MinimumFromEmissionSpan) {
  input.h_max = 1e-3;
  grid.n_min = 30;
  input.n_part = 3000;
  bunch.t_emit_first = -0.005;
  bunch.t_emit_last = 0.005;
  bool stopped;
  init_limits(0, 511003, stopped);
  EXPECT_FALSE(stopped);
  EXPECT_NEAR(input.h_min, 1e-4, 1e-16);
  EXPECT_EQ(input.h_min_save, input.h_min);
  EXPECT_EQ(grid.min_grid, 0.0);  // no cathode field
  EXPECT_EQ(input.n_warn, 0);
}

TEST(InitStepLimits, MinimumWithoutEmissionIsOneHundredthOfMaximum) {
  input.h_max = 2e-3;
  input.n_part = 10;
  bool stopped;
  init_limits(0, 511003, stopped);
  EXPECT_EQ(input.h_min, 2e-5);
}

TEST(InitStepLimits, DerivedMinimumAboveMaximumIsCutWithWarning) {
  input.h_max = 1e-4;
  grid.n_min = 30;
  input.n_part = 30;
  bunch.t_emit_last = 0.01;
  bool stopped;
  const std::string out = init_limits(0, 511003, stopped);
  EXPECT_EQ(input.h_min, 1e-4);
  EXPECT_EQ(input.n_warn, 1);
  EXPECT_EQ(out, "\n     WARNING: Calculated H_min is larger than H_max,\n     H_min is set to H_max\n\n");
}

TEST(InitStepLimits, GivenMinimumStaysAndZeroNminWithoutSpaceChargeGoesOn) {
  input.h_max = 1e-3;
  input.h_min = 3e-5;
  contrl.l_spch_on = true;  // "N_MIN" 0 matters only when "H_MIN" is to be derived
  bool stopped;
  init_limits(0, 511003, stopped);
  EXPECT_FALSE(stopped);
  EXPECT_EQ(input.h_min, 3e-5);
}

TEST(InitStepLimits, SpaceChargeNeedsNminOrHmin) {
  input.h_max = 1e-3;
  contrl.l_spch_on = true;
  bool stopped;
  const std::string out = init_limits(0, 511003, stopped);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(out, "\n          Either N_min or H_min have to be non zero\n          Program stops\n");
}

TEST(InitStepLimits, MinGridIsPathFromRestUnderCathodeField) {
  input.h_max = 1e-3;
  input.h_min = 1e-4;
  const double field = -6.0e7, mass = 511003;  // 60 MV/m at an electron cathode
  bool stopped;
  init_limits(field, mass, stopped);
  // s = a t^2 / 2 with a = c^2 |E| / (m c^2)
  const double s = 0.5 * c_light * c_light * std::abs(field) / mass * 1e-8;
  EXPECT_NEAR(grid.min_grid, s, 1e-4 * s);
  grid.min_grid = 7e-6;  // a given value stays
  init_limits(field, mass, stopped);
  EXPECT_EQ(grid.min_grid, 7e-6);
}

struct StepCase {
  const char* name;
  double beta;
  bool local_emit, waiting;
  int screen;
  double z_tail;
  double expect;  // < 0: the centre (or tail) lands on the checkpoint
};

// The case by its name in test listings.
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class CheckpointStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(CheckpointStep, CutsTheStepToReachTheCheckpoint) {
  const StepCase& c = GetParam();
  const double h_step = 1e-2, z_check = 0.5, zmean = 0.499;
  const double h = checkpoint_step(h_step, z_check, zmean, c.z_tail, c.beta, c.local_emit,
                                   c.waiting, c.screen);
  if (c.expect >= 0) {
    EXPECT_EQ(h, c.expect);
  } else {
    const double from = c.local_emit ? c.z_tail : zmean;
    // the tail is taken 1e-10 m across the plane
    EXPECT_NEAR(from + c.beta * c_light * h, z_check + (c.local_emit ? 1e-10 : 0), 1e-13);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckpointStep,
    ::testing::Values(StepCase{"CentreLands", 0.9, false, false, 0, 0.0, -1},
                      StepCase{"SlowBunchFullStep", 0.0199999, false, false, 0, 0.0, 1e-2},
                      StepCase{"BackwardBunchFullStep", -0.9, false, false, 0, 0.0, 1e-2},
                      StepCase{"TailLandsWithLocalEmit", 0.9, true, false, 0, 0.4989, -1},
                      StepCase{"WaitingWithLocalEmit", 0.9, true, true, 0, 0.4989, 1e-2},
                      StepCase{"TiltedScreenWithLocalEmit", 0.9, true, false, 3, 0.4989, 1e-2},
                      StepCase{"NotANumber", std::numeric_limits<double>::quiet_NaN(), false,
                               false, 0, 0.0, 1e-2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorix

namespace vorix {
namespace {
TEST(CheckpointStepFar, FullStepWhileTheCheckpointIsFurtherThanOneStep) {
  // 0.9 c for 1e-2 ns is 2.7 mm; the checkpoint is 10 mm ahead.
  EXPECT_EQ(checkpoint_step(1e-2, 0.5, 0.49, 0.0, 0.9, false, false, 0), 1e-2);
}
}  // namespace
}  // namespace vorix
