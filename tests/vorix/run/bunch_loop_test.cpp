#include "vorix/run/bunch_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "particle_fixture.h"
#include "vorix/core/alloc_values.h"
#include "vorix/core/bunch.h"
#include "vorix/core/c_aperture.h"
#include "vorix/core/cavity.h"
#include "vorix/core/fnames.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/input.h"
#include "vorix/core/scan.h"
#include "vorix/core/steer.h"
#include "vorix/core/units.h"
#include "vorix/core/zdump.h"
#include "vorix/deck/alloc.h"
#include "vorix/diag/emittance.h"
#include "vorix/diag/output_files.h"
#include "vorix/fields/cavity.h"
#include "vorix/walls/aperture.h"
#include "vorix/core/random.h"
#include "vorix/walls/secondary.h"
#include "vorix/core/store.h"
#include "../../support/test_scratch.h"

namespace vorix {
namespace {

constexpr double c_light = 0.299792458;  // [m/ns]

// Eight electrons near z = z0 with momenta pz (beta*gamma) spread by 5 %
// and small angles, all active, all at time 0.
void drift_bunch(double z0, int extra = 0) {
  testing::make_store(8 + extra);
  input.n_part = 8;
  for (int k = 0; k < 8; ++k) {
    const double a = 0.9 * k;
    testing::set_particle(k, 5, 1e-3 * std::cos(a), 1e-3 * std::sin(2 * a), z0 + 1e-4 * std::sin(3 * a),
                          0.02 * std::sin(a), -0.01 * std::cos(a), 4.0 * (1 + 0.05 * std::cos(2 * a)));
    vector.ivec(1, k) = k;
    vector.ivec(2, k) = 1;
    put_data(k, vector.yvec, vector.iyvec, 1.0);
  }
  beam_monitor();
  input.h_max = 1e-3;
  input.max_step = 100000;
  input.z_min = -1e15;
}

// A checkpoint table of the given positions and kinds ending at "ZSTOP".
void table(const std::vector<double>& z, const std::vector<double>& kind) {
  zdump.n_check = static_cast<int>(z.size());
  for (std::size_t i = 0; i < z.size(); ++i) {
    zdump.z_dump(static_cast<long>(i + 1)) = z[i];
    zdump.dump_kind(static_cast<long>(i + 1)) = kind[i];
  }
  zdump.zstop = z.back();
  zdump.dump_tol = 1e-4;
  zdump.name_scale = 100;
}

struct Tracked {
  std::string out;
};

Tracked track() {
  Tracked t;
  ::testing::internal::CaptureStdout();
  trackall();
  std::fflush(stdout);
  t.out = ::testing::internal::GetCapturedStdout();
  return t;
}

// Rows of the lost-and-found table written during tracking: the first column
// is the bunch centre at each phase-space checkpoint.
std::vector<double> landf_positions(const std::filesystem::path& p) {
  close_unit(17);
  std::ifstream in(p);
  std::vector<double> z;
  std::string line;
  while (std::getline(in, line)) z.push_back(std::stod(line.substr(0, 12)));
  return z;
}

TEST(Trackall, DriftLandsTheCentreOnEveryCheckpoint) {
  drift_bunch(0.0);
  table({0.05, 0.1, 0.2, 0.3}, {2.0, 2.0, 2.0, 2.0});
  contrl.landfs = true;
  const auto file = test_scratch::folder() / "trackall_landf.txt";
  ASSERT_TRUE(open_unit(17, file.string(), "w"));
  std::vector<double> t0, z0, px, py, pz;
  for (int k = 0; k < 8; ++k) {
    z0.push_back(vector.pvec(3, k));
    t0.push_back(vector.pvec(7, k));
  }
  const Tracked t = track();
  EXPECT_NE(t.out.find(" tracking of        8 particles :\n"
                       "     tracking will stop at             z =   0.3000     m\n\n"),
            std::string::npos)
      << t.out;
  EXPECT_FALSE(contrl.l_quit);
  const std::vector<double> rows = landf_positions(file);
  std::filesystem::remove(file);
  ASSERT_EQ(rows.size(), 4u);
  const double expect[] = {0.05, 0.1, 0.2, 0.3};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(rows[i], expect[i], 5e-5) << i;  // four digits in the row
  EXPECT_NEAR(emitt.zmean(0), 0.3, 1e-6);
  // Each particle drifted at its own velocity over the common time.
  const double dt = vector.t_run - vector.t_start;
  EXPECT_NEAR(scan.t_flight, dt, 0);
  EXPECT_NEAR(scan.t_abs, vector.t_run, 0);
  for (int k = 0; k < 8; ++k) {
    const double g = vector.pvec(9, k);
    EXPECT_NEAR(vector.pvec(3, k) - z0[k], c_light * vector.pvec(6, k) / g * dt, 1e-13) << k;
    EXPECT_NEAR(vector.pvec(7, k) - t0[k], dt, 1e-15) << k;
  }
  EXPECT_EQ(input.n_check_skip, 0);
  EXPECT_EQ(input.n_step, input.n_step_chk);
  // Full steps of 1 ps carry the centre 0.29 mm: the 0.3 m need a little
  // more than 1030 of them, a few of them cut at the checkpoints.
  EXPECT_GT(input.n_step, 1030);
  EXPECT_LT(input.n_step, 1040);
}

TEST(Trackall, CheckpointsBehindTheBunchAreSkippedAndWakesThereBecomeEmittancePoints) {
  drift_bunch(0.25);
  table({0.1, 0.2, 0.25005, 0.26}, {2.0, 3.0, 1.0, 2.0});
  track();
  EXPECT_EQ(input.n_check_skip, 3);
  EXPECT_EQ(zdump.dump_kind(1), 2.0);
  EXPECT_EQ(zdump.dump_kind(2), 1.0);  // no kick behind the bunch
  EXPECT_NEAR(emitt.zmean(0), 0.26, 1e-6);
  EXPECT_EQ(zdump.z_prev_check, 0.26);
}

TEST(Trackall, EmptyTableTracksNothing) {
  drift_bunch(0.0);
  zdump.n_check = 0;
  bunch.t_bunch_start = 0.75;
  const Tracked t = track();
  EXPECT_NE(t.out.find(" tracking of        8 particles :"), std::string::npos) << t.out;
  EXPECT_EQ(input.n_step, 0);
  EXPECT_EQ(scan.t_flight, 0.0);
  EXPECT_EQ(scan.t_abs, 0.75);
  input.toff = 0.5;
  track();
  EXPECT_EQ(scan.t_total, 0.5);
}

TEST(Trackall, MaxStepEndsAtTheApproachedCheckpointWithTheWholeBunchAtOneTime) {
  drift_bunch(0.0);
  table({0.1, 0.2, 0.3}, {1.0, 1.0, 2.0});
  input.max_step = 20;
  const Tracked t = track();
  EXPECT_NE(t.out.find("\n\n          Calculation exceeds max number of time steps\n"
                       "          Program stops\n\n          Interrupt\n"),
            std::string::npos)
      << t.out;
  EXPECT_TRUE(contrl.l_quit);
  EXPECT_EQ(input.n_step, 20);
  EXPECT_EQ(zdump.dump_kind(1), 2.0);  // the approached checkpoint takes a snapshot
  EXPECT_EQ(zdump.dump_kind(2), 1.0);
  for (int k = 0; k < 8; ++k) EXPECT_NEAR(vector.pvec(7, k), 20 * 1e-3, 1e-15) << k;
  EXPECT_NEAR(scan.t_flight, 0.02, 1e-15);
}

TEST(Trackall, WaitingParticleIsEmittedWithinTheStepAndPushedOverItsRest) {
  // Column 8 waits at the cathode; the emission limit is the bunch time 0.
  drift_bunch(0.0, 2);
  input.n_part = 10;
  for (int k = 8; k < 10; ++k) {
    testing::set_particle(k, -1, 0, 0, 0, 0, 0, 4.0);
    vector.ivec(1, k) = k;
    vector.ivec(2, k) = 1;
    put_data(k, vector.yvec, vector.iyvec, 1.0);
  }
  vector.pvec(7, 8) = -1e-3;    // exactly one step before the limit: waits once more
  vector.pvec(7, 9) = -0.4e-3;  // emitted 0.4 ps into the step
  contrl.l_emission = true;
  bunch.t_emit_last = 0;
  table({0.3}, {2.0});
  input.max_step = 1;
  track();
  EXPECT_EQ(vector.ivec(3, 8), -1);
  EXPECT_NEAR(vector.pvec(7, 8), 0.0, 1e-18);
  EXPECT_EQ(vector.pvec(3, 8), 0.0);
  EXPECT_EQ(vector.ivec(3, 9), 5);
  const double beta = 4.0 / std::sqrt(17.0);
  EXPECT_NEAR(vector.pvec(3, 9), c_light * beta * 0.6e-3, 1e-16);
  EXPECT_NEAR(vector.pvec(7, 9), 0.6e-3, 1e-18);  // its own time runs from the emission limit
  EXPECT_TRUE(contrl.l_emission);  // column 8 is still waiting
}

TEST(Trackall, QuitDuringTheParticleLoopStillCompletesTheStepForTheWholeBunch) {
  // Column 7, pushed first, starts beyond a screen at x = 2 mm that emits
  // secondaries into a store with room for none: the quit comes from inside
  // the particle loop.
  drift_bunch(0.0, 2);
  vector.pvec(1, 7) = 3e-3;
  ::testing::internal::CaptureStdout();
  testing::emitting_x_screen(2e-3, 8, 8);  // about eight secondaries per hit
  ::testing::internal::GetCapturedStdout();
  contrl.lapert = true;
  table({0.1, 0.3}, {1.0, 2.0});
  const Tracked t = track();
  EXPECT_NE(t.out.find("Too many particles on stack"), std::string::npos) << t.out;
  EXPECT_NE(t.out.find("\n\n          Interrupt\n"), std::string::npos) << t.out;
  EXPECT_TRUE(contrl.l_quit);
  EXPECT_EQ(input.n_step, 1);
  EXPECT_EQ(zdump.dump_kind(1), 2.0);
  EXPECT_LT(vector.ivec(3, 7), -11);  // lost on the screen
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(vector.ivec(3, k), 5) << k;
    EXPECT_NEAR(vector.pvec(7, k), 1e-3, 1e-18) << k;  // every particle made the step
  }
}

TEST(Trackall, PeriodicSnapshotsEveryStepWidthUpToStepMax) {
  const auto dir = test_scratch::folder() / "trackall_t_phases";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  drift_bunch(0.0);
  fnames.base_name = (dir / "gun").string();
  fnames.base_name.resize(150, ' ');
  fnames.run_text = run_number_text(1);
  fnames.fmt_part = "(1P,8E12.4,2I4)";
  contrl.t_phases = true;
  input.step_width = 10;
  input.step_max = 25;
  table({0.3}, {1.0});
  input.max_step = 40;
  track();
  EXPECT_EQ(input.n_step, 40);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"gun.0001.001", "gun.0002.001"}));
  std::filesystem::remove_all(dir);
}

TEST(Trackall, SnapshotCodesBeyondFourDigitsKeepEveryFileApart) {
  // Two phase-space checkpoints whose codes need five digits at this scale:
  // each file gets its own name, neither is written over the other.
  const auto dir = test_scratch::folder() / "trackall_wide_codes";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  drift_bunch(0.0);
  fnames.base_name = (dir / "gun").string();
  fnames.base_name.resize(150, ' ');
  fnames.run_text = run_number_text(1);
  fnames.fmt_part = "(1P,8E12.4,2I4)";
  contrl.phases = true;
  input.z_last_snap = -1;
  for (int st = 2; st <= 100; ++st) steer.stat(2, st) = true;  // the active particles are measured
  table({0.02, 0.04}, {2.0, 2.0});
  zdump.name_scale = 1e6;
  track();
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"gun.20000.001", "gun.40000.001"}));
  std::filesystem::remove_all(dir);
}


TEST(RecalcZ, PlaneValuesAtTheMeanCrossingTimeOfTheParticlesAcrossThePlane) {
  // Two active particles crossed the plane at z = 0.1 m at different times
  // and speeds; a passive particle is still behind it and has no plane values.
  testing::make_store(3, false, true);
  input.n_part = 3;
  zdump.z_check = 0.1;
  const double q[] = {-1e-3, -3e-3}, t[] = {0.4, 0.43}, pz[] = {2.0, 5.0};
  for (int k = 0; k < 2; ++k) {
    vector.ivec(3, k) = 5;
    vector.ivec(6, k) = 1;
    vector.pvec(8, k) = q[k];
    vector.pvec_loc(3, k) = 0.1;
    vector.pvec_loc(6, k) = pz[k];
    vector.pvec_loc(7, k) = t[k];
    vector.pvec_loc(8, k) = std::sqrt(1 + pz[k] * pz[k]);
  }
  vector.ivec(3, 2) = 1;
  vector.ivec(6, 2) = 0;
  vector.pvec(8, 2) = -1e-3;
  recalc_z();
  double s1 = 0, s2 = 0;
  for (int k = 0; k < 2; ++k) {
    const double bz = pz[k] / std::sqrt(1 + pz[k] * pz[k]);
    s1 += q[k] * bz;
    s2 += q[k] * bz * t[k];
  }
  const double tm = s2 / s1;
  for (int k = 0; k < 2; ++k) {
    const double bz = pz[k] / std::sqrt(1 + pz[k] * pz[k]);
    EXPECT_NEAR(vector.pvec_loc(3, k), 0.1 - (t[k] - tm) * c_light * bz, 1e-15) << k;
  }
  EXPECT_EQ(vector.pvec_loc(3, 2), 0.0);  // untouched
}


TEST(Trackall, FieldDependentChargeOfAnEmittedElectronOrItsHoldBack) {
  // An electron waiting at the cathode is emitted 0.4 ps into the first
  // step.  A field that pulls it off the cathode (Ez < 0) adds
  // srt * sqrt(|E|) + lin * |E| to its charge; one that pushes it back
  // (Ez > 0) holds it at the cathode for good as status -91.
  const double lin = -2e-9 / 1e6, srt = -3e-7 / 1e3, q0 = -1e-3;
  for (const double ez : {-1e6, 1e6}) {
    drift_bunch(0.0, 1);
    input.n_part = 9;
    testing::set_particle(8, -1, 0, 0, 0, 0, 0, 0.0, q0);
    vector.ivec(1, 8) = 8;
    vector.ivec(2, 8) = 1;
    put_data(8, vector.yvec, vector.iyvec, 1.0);
    vector.pvec(7, 8) = -0.4e-3;
    contrl.l_emission = true;
    bunch.t_emit_last = 0;
    // A static cavity of uniform Ez around the cathode.
    testing::table_cavity(1, -0.01, 0.01, 4, [](double) { return 1.0; }, 0.0, ez * 1e-6);
    testing::set_up_elements();
    contrl.l_schottky = true;
    input.q_schottky_part = lin;
    input.srt_q_schottky_part = srt;
    table({0.3}, {2.0});
    input.max_step = 1;
    track();
    if (ez < 0) {
      EXPECT_EQ(vector.ivec(3, 8), 5);
      EXPECT_NEAR(vector.pvec(8, 8), q0 + srt * std::sqrt(1e6) + lin * 1e6, 1e-18);
      EXPECT_GT(vector.pvec(3, 8), 0.0);  // pushed off the cathode
    } else {
      EXPECT_EQ(vector.ivec(3, 8), -91);
      EXPECT_EQ(vector.pvec(8, 8), q0);
      EXPECT_EQ(vector.pvec(3, 8), 0.0);  // never pushed
    }
  }
}

// Each step's ".Fields." row gives every cavity's amplitude as the field
// evaluation sees it, in MV/m: "MAXE" times the time factor, not the group
// factor; a plasma cavity's wake amplitude is held in V/m.
TEST(Trackall, FieldsRowsGiveTheAmplitudeOfTheTimeFactor) {
  drift_bunch(0.0);
  table({0.003}, {2.0});
  cavity.n_cav = 2;
  cavity.maxe(1) = 20;
  cavity.maxe(2) = 8e6;
  cavity.l_plasma(2) = true;
  cavity.time_factor(1) = 0.25;
  cavity.time_factor(2) = 1;
  cavity.amp_factor(1) = 0.5;
  contrl.l_fields = true;
  fnames.fmt_fields = "(1P,004E12.4)";
  const auto file = test_scratch::folder() / "trackall_fields.txt";
  ASSERT_TRUE(open_unit(30, file.string(), "w"));
  track();
  close_unit(30);
  std::ifstream in(file);
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    std::istringstream cols(line);
    double z, t, a1, a2;
    ASSERT_TRUE(cols >> z >> t >> a1 >> a2) << line;
    EXPECT_DOUBLE_EQ(a1, 20 * 0.25) << line;
    EXPECT_DOUBLE_EQ(a2, 8) << line;
    ++rows;
  }
  std::filesystem::remove(file);
  EXPECT_GT(rows, 5);
}

}  // namespace
}  // namespace vorix
