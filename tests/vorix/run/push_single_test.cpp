// The reference push: steps cut to land on the end position, its return
// codes, and the ".ref." rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "particle_fixture.h"
#include "table_rows.h"
#include "vorix/core/bunch.h"
#include "vorix/core/fnames.h"
#include "vorix/core/scan.h"
#include "vorix/core/units.h"
#include "vorix/run/force.h"
#include "vorix/run/push.h"

namespace vorix {
namespace {

using testing::make_store;
using testing::read_rows;
using testing::set_particle;

constexpr double c_light = 0.299792458;
constexpr double m_e = 511003.0;

void reference_at(double z, double pz) {
  make_store(1, /*larmor=*/true);
  input.h_max = 0.01;
  input.h_max_save = 0.01;
  input.z_min = -1.0;
  input.max_step = 100000;
  set_particle(0, 5, 0, 0, z, 0, 0, pz);
  vector.t_run = 2.0;
}

TEST(PushSingle, StartAtOrBeyondTheEndMakesNoStep) {
  reference_at(1.0, 1.0);
  int iret = -1;
  push_single(false, iret, 1.0);
  EXPECT_EQ(iret, 4);
  EXPECT_EQ(vector.t_run, 2.0);
  EXPECT_EQ(vector.yvec(3), 1.0);
}

TEST(PushSingle, DriftLandsOnTheEndPosition) {
  reference_at(0.0, 2.0);
  bunch.z_head = 0.7;
  bunch.z_tail = 0.3;
  int iret = 0;
  push_single(false, iret, 0.5);
  EXPECT_EQ(iret, 1);
  EXPECT_NEAR(vector.yvec(3), 0.5, 1e-14);
  const double v = c_light * 2.0 / std::sqrt(5.0);
  EXPECT_NEAR(vector.t_run, 2.0 + 0.5 / v, 1e-12);
  EXPECT_NEAR(vector.yvec(7), 0.5 / v, 1e-12);
  // The step-zone choice borrowed the bunch positions and gave them back.
  EXPECT_EQ(bunch.z_head, 0.7);
  EXPECT_EQ(bunch.z_tail, 0.3);
}

struct CodeCase {
  const char* what;
  double pz;          // start momentum (beta*gamma)
  int max_step;
  double z_min;
  bool rm_back;
  bool quit;
  int iret;
  int steps;          // steps made (h_max each)
};

// The case by its name in test listings.
void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.what; }

class PushSingleCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(PushSingleCodes, ReturnCode) {
  const CodeCase& c = GetParam();
  reference_at(0.0, c.pz);
  input.max_step = c.max_step;
  input.z_min = c.z_min;
  contrl.l_rm_back = c.rm_back;
  contrl.l_quit = c.quit;
  int iret = 0;
  push_single(false, iret, 1.0);
  EXPECT_EQ(iret, c.iret);
  EXPECT_NEAR(vector.t_run - 2.0, c.steps * 0.01, 1e-12);
}

// With beta_z at or below 0.02 the step is "H_MAX" (0.01 ns): 1 m is far,
// and pz = -0.01 moves the particle back by 3.0e-5 m a step.
INSTANTIATE_TEST_SUITE_P(
    Cases, PushSingleCodes,
    ::testing::Values(CodeCase{"max_step", 0.01, 7, -1.0, false, false, 5, 7},
                      CodeCase{"below_z_min", -0.01, 1000, -1e-4, false, false, 3, 4},
                      CodeCase{"backwards_with_rm_back", -0.01, 1000, -1.0, true, false, 4, 1},
                      CodeCase{"rm_back_overwrites_z_min", -0.5, 1000, -1e-3, true, false, 4, 1},
                      CodeCase{"max_step_overwrites_z_min", -0.01, 4, -1e-4, false, false, 5, 4},
                      CodeCase{"quit", 0.01, 1000, -1.0, false, true, 6, 1}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(PushSingle, ReachingTheEndOnTheLastAllowedStepHasArrived) {
  reference_at(0.0, 2.0);
  input.h_max = 1e3;  // one step lands on the end
  input.h_max_save = 1e3;
  input.max_step = 1;
  int iret = 0;
  push_single(false, iret, 0.5);
  EXPECT_NEAR(vector.yvec(3), 0.5, 1e-12);
  EXPECT_EQ(iret, 1);
  // One step short of the end on the last allowed step is too many steps.
  reference_at(0.0, 2.0);
  input.h_max = input.h_max_save = 0.5;
  input.max_step = 1;
  push_single(false, iret, 0.5);
  EXPECT_LT(vector.yvec(3), 0.5);
  EXPECT_EQ(iret, 5);
}

TEST(PushSingle, ReferenceRowsInAUniformField) {
  // An electron from rest in 10 MV/m gains 10 MeV per metre: the dE/dz
  // column holds eE whatever the step.
  reference_at(0.0, 0.0);
  test_field.on = true;
  test_field.ez = -1e7;
  input.h_max = input.h_max_save = 0.002;
  fnames.fmt_row9 = "(1P,9E20.12)";
  const std::string name = ::testing::TempDir() + "push_single_test.ref.001";
  ASSERT_TRUE(open_unit(13, name, "w"));
  int iret = 0;
  push_single(true, iret, 0.2);
  close_unit(13);
  EXPECT_EQ(iret, 1);
  const auto rows = read_rows(name);
  ASSERT_GT(rows.size(), 10u);
  for (const auto& r : rows) {
    ASSERT_EQ(r.size(), 9u);
    EXPECT_NEAR(r[3], 10.0, 1e-6);  // MeV/m
    EXPECT_EQ(r[5], 0.0);           // x [mm]
    EXPECT_EQ(r[7], 0.0);           // px [eV/c]
  }
  const auto& last = rows.back();
  // The last step is cut with the velocity at its start, so the accelerated
  // particle ends a little beyond the end position.
  EXPECT_GE(last[0], 0.2);
  EXPECT_NEAR(last[0], 0.2, 1e-9);
  EXPECT_NEAR(last[1], vector.t_run, 1e-11);
  // pz c = kinetic energy plus rest energy, from the energy gain of 2 MeV.
  const double e = 2.0 + 0.511003;
  EXPECT_NEAR(last[2], std::sqrt(e * e - 0.511003 * 0.511003), 1e-6);
  EXPECT_NEAR(vector.yvec(9), e / 0.511003, 1e-6);
  std::remove(name.c_str());
}

TEST(PushSingle, PhaseRowsFollowTheReferenceRowsOnlyWhenAsked) {
  reference_at(0.0, 2.0);
  contrl.phis = true;
  scan.phi_end = 42.0;
  fnames.fmt_row9 = "(1P,9E12.4)";
  const std::string ref = ::testing::TempDir() + "push_single_test2.ref.001";
  const std::string phase = ::testing::TempDir() + "push_single_test2.phase";
  ASSERT_TRUE(open_unit(13, ref, "w"));
  ASSERT_TRUE(open_unit(56, phase, "w"));
  int iret = 0;
  push_single(false, iret, 0.05);  // the cavity phasing: no rows
  vector.yvec(3) = 0.0;
  push_single(true, iret, 0.05);
  close_unit(13);
  close_unit(56);
  const auto rows = read_rows(ref), phases = read_rows(phase);
  ASSERT_FALSE(rows.empty());
  ASSERT_EQ(phases.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(phases[i][0], rows[i][0]);
    EXPECT_EQ(phases[i][1], 42.0);
  }
  std::remove(ref.c_str());
  std::remove(phase.c_str());
}

TEST(PushSingle, LarmorAngleOfTheReferenceIsKept) {
  reference_at(0.0, 1.0);
  contrl.lbfield = true;
  test_field.on = true;
  test_field.cbz = 0.1 * 299792458.0;
  int iret = 0;
  push_single(false, iret, 0.3);
  const double expect = -0.5 / m_e * 0.1 * 299792458.0 * 0.3;  // pz = 1
  EXPECT_NEAR(vector.larmor_ref, expect, 1e-9 * std::abs(expect));
  EXPECT_EQ(vector.larmor_ref, vector.yvec(10));
}

}  // namespace
}  // namespace vorix
