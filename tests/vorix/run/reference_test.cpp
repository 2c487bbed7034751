// Tracking of the reference particle: drift and uniform field against their
// closed forms, the printout, the off-axis run and its ".ref." table, and
// the lost reference particle with its report.
#include "vorix/run/reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "particle_fixture.h"
#include "table_rows.h"
#include "vorix/core/bunch.h"
#include "vorix/core/c_aperture.h"
#include "vorix/core/cavity.h"
#include "vorix/core/emitt.h"
#include "vorix/core/fnames.h"
#include "vorix/core/scan.h"
#include "vorix/core/units.h"
#include "vorix/core/zdump.h"
#include "vorix/run/force.h"

namespace vorix {
namespace {

using testing::make_store;
using testing::read_rows;

constexpr double c_light = 0.299792458;
constexpr double m_mev = 0.511003;

// A store whose column 0 is an electron at z0 with momentum (px, 0, pz),
// bunch start time 1.5 ns, and a deck that tracks it on the axis only.
void reference(double z0, double pz, double px = 0) {
  make_store(3);
  auto& v = vector;
  v.pvec(1, 0) = 2e-3;
  v.pvec(3, 0) = z0;
  v.pvec(4, 0) = px;
  v.pvec(6, 0) = pz;
  v.pvec(7, 0) = 1.5;
  v.pvec(8, 0) = -1e-3;
  v.pvec(9, 0) = std::sqrt(1 + px * px + pz * pz);
  v.ivec(1, 0) = 0;
  v.ivec(2, 0) = 1;
  v.ivec(3, 0) = 3;  // the runs give it status 5 whatever the file holds
  input.n_part = 1;
  bunch.t_bunch_start = 1.5;
  input.h_max = input.h_max_save = 0.02;
  input.z_min = -1;
  input.max_step = 100000;
  input.toff = 0.25;
  contrl.track_on_axis = true;
  contrl.track_all = true;
  contrl.check_ref_part = true;
  fnames.fmt_row9 = "(1P,9E20.12)";
}

std::string run(double zend) {
  ::testing::internal::CaptureStdout();
  track_ref(zend);
  return ::testing::internal::GetCapturedStdout();
}

TEST(TrackRef, DriftAgainstTheStraightLine) {
  reference(0.1, 1.5, 0.003);
  c_aperture.se_switch(4) = true;
  const auto store = vector.pvec;
  const std::string out = run(1.1);
  const double g = std::sqrt(1 + 1.5 * 1.5 + 0.003 * 0.003);
  const double vz = c_light * 1.5 / g;
  EXPECT_NEAR(vector.yvec(3), 1.1, 1e-13);
  EXPECT_NEAR(scan.t_flight, 1.0 / vz, 1e-12);
  EXPECT_NEAR(scan.t_abs, 1.5 + 1.0 / vz, 1e-12);
  EXPECT_NEAR(scan.t_total, 0.25 + 1.0 / vz, 1e-12);
  EXPECT_EQ(vector.t_start, 1.5);
  // The kinetic energy is taken from pz alone.
  EXPECT_NEAR(scan.e_kin_ref, (std::sqrt(1 + 1.5 * 1.5) - 1) * m_mev, 1e-12);
  EXPECT_NEAR(emitt.p_mev, 1.5 * m_mev, 1e-12);
  EXPECT_NEAR(vector.yvec(1), 2e-3 + 0.003 / 1.5 * 1.0, 1e-14);
  EXPECT_EQ(scan.phi_end, 0.0);  // no cavities
  EXPECT_EQ(vector.iyvec(3), 5);
  EXPECT_FALSE(contrl.l_quit);
  // Switches put back, the store untouched.
  EXPECT_FALSE(contrl.l_larmor);
  EXPECT_TRUE(c_aperture.se_switch(4));
  for (int i = 1; i <= 9; ++i) EXPECT_EQ(vector.pvec(i, 0), store(i, 0));
  const std::string expected_head =
      " --------------------------------------------------------------------------\n"
      " on axis tracking of the reference particle:\n"
      "     initial position                  z =   0.1000     m\n"
      "                                       x =    2.000     mm\n"
      "                                       y =    0.000     mm\n";
  EXPECT_EQ(out.substr(0, expected_head.size()), expected_head) << out;
  EXPECT_NE(out.find("     time step for integration        dt =    20.00     ps\n"), std::string::npos);
  EXPECT_NE(out.find(" Online element settings:\n\n"), std::string::npos);
  EXPECT_NE(out.find("     particle reaches position         z =    1.100     m\n"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("off axis"), std::string::npos);
}

TEST(TrackRef, GlobalPhaseShiftIsPrintedInDegrees) {
  // A deck "PHI"(0) of 10 deg as the element set-up leaves it: the deck
  // value in slot 0 and its radian copy.
  reference(0.0, 1.0);
  cavity.phi(0) = 10.0;
  cavity.phi_deck(0) = 10.0 * 3.14159265359 / 180;
  const std::string out = run(0.1);
  EXPECT_NE(out.find("     global phase shift              phi =    10.00     deg\n"), std::string::npos)
      << out;
}

TEST(TrackRef, UniformFieldAgainstConstantForceMotion) {
  // E = -5 MV/m along z accelerates the electron by 5 MeV per metre:
  // p(t) = p0 + a t with a = c eE / (m c^2), energy gain eE (z - z0).
  reference(0.0, 0.5);
  test_field.on = true;
  test_field.ez = -5e6;
  run(0.8);
  const double z = vector.yvec(3);
  EXPECT_NEAR(z, 0.8, 1e-5);  // the last step is cut with its start velocity
  const double w = (std::sqrt(1 + 0.25) - 1) * m_mev + 5.0 * z;
  EXPECT_NEAR(scan.e_kin_ref, w, 1e-8);
  const double g = 1 + w / m_mev, p = std::sqrt(g * g - 1);
  const double a = c_light * 5e6 / 511003.0;
  EXPECT_NEAR(scan.t_flight, (p - 0.5) / a, 1e-9);
  EXPECT_NEAR(emitt.p_mev, p * m_mev, 1e-8);
}

TEST(TrackRef, FinalPhaseOfCavityOneAndStartAtTheLastEmission) {
  reference(0.0, 2.0);
  contrl.lefield = true;
  cavity.nue(1) = 1.3;
  cavity.phi(1) = 0.4;
  contrl.l_emission = true;
  bunch.t_emit_last = 3.0;
  run(0.6);
  const double v = c_light * 2.0 / std::sqrt(5.0);
  const double t = 3.0 + 0.6 / v;
  EXPECT_NEAR(vector.t_run, t, 1e-12);
  const double phi = (6.28318530718 * 1.3 * (t - 0.6 / c_light) + 0.4) * 180 / 3.14159265359;
  EXPECT_NEAR(scan.phi_end, phi, 1e-9);
  // A tapered first cavity gives no phase.
  reference(0.0, 2.0);
  contrl.lefield = true;
  cavity.nue(1) = 1.3;
  cavity.l_taper(1) = true;
  run(0.6);
  EXPECT_EQ(scan.phi_end, 0.0);
}

TEST(TrackRef, OffAxisRunLeavesOnlyItsRowsInTheTable) {
  reference(0.0, 2.0);
  contrl.track_on_axis = false;
  contrl.track_all = false;
  contrl.refs = true;
  emitt.sigx(1) = 2e-3;  // variance 4e-6 m^2 added to x
  emitt.sigy(1) = 1e-3;
  const std::string name = ::testing::TempDir() + "reference_test.ref.001";
  ASSERT_TRUE(open_unit(unit_ref, name, "w"));
  // Fill the table with more rows than the run makes, to see them dropped.
  for (int k = 0; k < 200; ++k) std::fputs("junk\n", unit_file(unit_ref));
  const std::string out = run(0.5);
  close_unit(unit_ref);
  const auto rows = read_rows(name);
  ASSERT_FALSE(rows.empty());
  for (const auto& r : rows) {
    ASSERT_EQ(r.size(), 9u);
    EXPECT_NEAR(r[5], (2e-3 + 4e-6) * 1000, 1e-12);  // x [mm]
    EXPECT_NEAR(r[6], 1e-6 * 1000, 1e-12);           // y [mm]
  }
  EXPECT_NEAR(rows.back()[0], 0.5, 1e-12);
  // Results stay those of the on-axis run.
  EXPECT_NEAR(emitt.xm_mm, 2.0, 1e-12);
  EXPECT_NEAR(emitt.zmean(1), 0.5, 1e-12);
  EXPECT_EQ(emitt.xpm_mrad, 0.0);
  EXPECT_NE(out.find(" off axis tracking of the reference particle: \n"), std::string::npos);
  EXPECT_NE(out.find("     final position                    x =    2.004     mm\n"
                     "                                       y =   1.0000E-03 mm\n"
                     "     divergence                    px/pz =    0.000     mrad\n"),
            std::string::npos)
      << out;
  std::remove(name.c_str());
}

struct LostCase {
  const char* what;
  double z0, pz;
  int max_step;
  bool rm_back;
  bool check;
  const char* text;  // the status line of lost_ref
};

// The case by its name in test listings.
void PrintTo(const LostCase& c, std::ostream* os) { *os << c.what; }

class TrackRefLost : public ::testing::TestWithParam<LostCase> {};

TEST_P(TrackRefLost, IsReportedAndStopsTheRunOnlyWithCheckRefPart) {
  const LostCase& c = GetParam();
  reference(c.z0, c.pz);
  input.max_step = c.max_step;
  contrl.l_rm_back = c.rm_back;
  contrl.check_ref_part = c.check;
  contrl.track_on_axis = false;  // a lost particle gets no off-axis run
  zdump.n_lost_lf = 3;
  const std::string out = run(0.5);
  EXPECT_NE(out.find(std::string("\n     ") + c.text + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("     particle position                 z = "), std::string::npos);
  EXPECT_NE(out.find("     particle reaches position         z = "), std::string::npos);
  EXPECT_EQ(out.find("off axis"), std::string::npos);
  EXPECT_EQ(zdump.n_lost_lf, 0.0);
  EXPECT_EQ(contrl.l_quit, c.check);
  EXPECT_EQ(out.find("     Program stops\n") != std::string::npos, c.check);
  if (c.check) {
    EXPECT_EQ(scan.t_flight, 0.0);
    EXPECT_EQ(scan.e_kin_ref, 0.0);
    EXPECT_EQ(scan.t_total, 0.25);
  } else {
    EXPECT_EQ(scan.t_total, 0.25 + scan.t_flight);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrackRefLost,
    ::testing::Values(LostCase{"behind_zstop", 0.5, 1.0, 1000, false, true, "particle starts behind Zstop"},
                      LostCase{"too_many_steps", 0.0, 1.0, 5, false, true, "more than        5 iterations"},
                      LostCase{"too_many_steps_unchecked", 0.0, 1.0, 5, false, false,
                               "more than        5 iterations"},
                      LostCase{"backwards", 0.0, -0.5, 1000, true, true, "particle status: -85"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(TrackRef, ArrivalOnTheLastAllowedStepIsNoLoss) {
  reference(0.0, 2.0);
  input.h_max = input.h_max_save = 100;  // one step lands on the end
  input.max_step = 1;
  run(0.5);
  EXPECT_EQ(vector.iyvec(3), 5);
  EXPECT_FALSE(contrl.l_quit);
  EXPECT_GT(scan.t_flight, 0.0);
}

TEST(LostRef, StatusTexts) {
  struct Case {
    int status;
    const char* text;
  };
  const Case cases[] = {{-95, "particle starts behind Zstop"},
                        {-94, "more than       12 iterations"},
                        {-90, "particle travels backwards"},
                        {-89, "particle travels backwards"},
                        {-20, "particle radius is larger than aperture"},
                        {-12, "particle radius is larger than aperture"},
                        {-21, "particle status: -21"},
                        {-85, "particle status: -85"}};
  for (const auto& c : cases) {
    make_store(1);
    input.max_step = 12;
    vector.yvec(3) = 0.25;
    vector.iyvec(3) = c.status;
    ::testing::internal::CaptureStdout();
    lost_ref();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, std::string("\n     particle position                 z =   0.2500     m\n     ") + c.text + "\n")
        << c.status;
  }
  contrl.check_ref_part = true;
  ::testing::internal::CaptureStdout();
  lost_ref();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("     Program stops\n\n"), std::string::npos);
}

}  // namespace
}  // namespace vorix
