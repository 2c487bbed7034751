#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "store_fixture.h"
#include "vorix/core/bunch.h"
#include "vorix/core/contrl.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/spch.h"
#include "vorix/diag/emittance.h"
#include "vorix/core/store.h"

namespace vorix {
namespace {

using test::StoreParticle;

// Stores the particles back through put_data, which adds the active ones to
// the running sums, as the time-step loop does.
void store_back(const std::vector<StoreParticle>& ps) {
  test::fill_store(ps);
  fortio::Array<double, 1> y({1, 10});
  fortio::Array<int, 1> iy({1, 6});
  for (int k = 0; k < input.n_part; ++k) {
    get_data(k, y, iy, true);
    put_data(k, y, iy, 1.0);
  }
}

// Five electrons far down the line (z about 100 m), 1 pC each, with x
// offsets -2..2 mm, y offsets of 1 mm and 0, z offsets -2..2 mm, and
// momenta px = 0.01, py = -0.02, pz = 20 for all.
std::vector<StoreParticle> five(double dsize = 1) {
  std::vector<StoreParticle> ps;
  for (int i = -2; i <= 2; ++i)
    ps.push_back({dsize * i * 1e-3, (i % 2 != 0 ? 1e-3 : 0.0), 100.0 + dsize * i * 1e-3, 0.01, -0.02, 20, 0, -1e-3});
  return ps;
}

TEST(BeamMonitor, MomentsOfFiveActiveParticles) {
  bunch.debunch = 3;
  store_back(five());
  beam_monitor();
  const Emitt& e = emitt;
  EXPECT_FALSE(contrl.l_few_part);
  EXPECT_FALSE(contrl.l_quit);
  EXPECT_NEAR(e.xmean(0), 0, 1e-15);
  EXPECT_NEAR(e.ymean(0), 0.4e-3, 1e-15);
  EXPECT_NEAR(e.zmean(0), 100.0, 1e-12);
  EXPECT_NEAR(e.sigx(0), std::sqrt(2.0) * 1e-3, 1e-12);
  EXPECT_NEAR(e.sigy(0), std::sqrt(0.4 - 0.16) * 1e-3, 1e-12);
  // The offsets were 0, so z is summed about the origin; the size is still
  // resolved to a part in 1e6 of the 100 m.
  EXPECT_NEAR(e.sigz(0), std::sqrt(2.0) * 1e-3, 1e-8);
  EXPECT_NEAR(e.pxmean(0), 0.01, 1e-15);
  EXPECT_NEAR(e.pymean(0), -0.02, 1e-15);
  const double gam = std::sqrt(1 + 0.01 * 0.01 + 0.02 * 0.02 + 400);
  EXPECT_NEAR(e.gam_mean, gam, 1e-12);
  EXPECT_NEAR(e.beta_mean, 20 / gam, 1e-14);
  EXPECT_NEAR(e.qsum(0), -5e-3, 1e-17);
  EXPECT_NEAR(bunch.z_tail, 100.0 - 2e-3, 1e-12);
  EXPECT_NEAR(bunch.z_head, 100.0 + 2e-3, 1e-12);
  EXPECT_NEAR(bunch.debunch_limit, 3 * e.sigz(0), 1e-18);
  // The sums are cleared and the next step is summed about this centre.
  EXPECT_EQ(summing.n_sum, 0);
  EXPECT_EQ(summing.sum_w, 0);
  EXPECT_EQ(summing.z_ofs, e.zmean(0));
  EXPECT_EQ(summing.y_ofs, e.ymean(0));
}

TEST(BeamMonitor, SumsAboutThePreviousCentreKeepTheSizeAccurate) {
  store_back(five());
  beam_monitor();
  store_back(five());  // the same bunch, now summed about its centre
  beam_monitor();
  EXPECT_NEAR(emitt.sigz(0), std::sqrt(2.0) * 1e-3, 1e-13);
  EXPECT_NEAR(emitt.zmean(0), 100.0, 1e-12);
}

TEST(BeamMonitor, FourParticlesGiveNoMoments) {
  emitt.xmean(0) = 0.5;
  std::vector<StoreParticle> ps = five();
  ps.pop_back();
  store_back(ps);
  beam_monitor();
  const Emitt& e = emitt;
  EXPECT_TRUE(contrl.l_few_part);
  EXPECT_EQ(e.sigx(0), 0);
  EXPECT_EQ(e.sigz(0), 0);
  EXPECT_EQ(e.qsum(0), 0);
  EXPECT_EQ(e.gam_mean, 1);
  EXPECT_EQ(e.beta_mean, 0);
  EXPECT_EQ(e.xmean(0), 0.5) << "the centre in x stays";
  EXPECT_NEAR(e.zmean(0), 100.0 - 0.5e-3, 1e-12) << "the mean z still follows the bunch";
  EXPECT_EQ(bunch.debunch_limit, 0);
}

TEST(BeamMonitor, NoActiveParticleEndsTheTracking) {
  std::vector<StoreParticle> ps = five();
  for (auto& p : ps) p.status = -15;  // lost
  store_back(ps);
  ::testing::internal::CaptureStdout();
  beam_monitor();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\n          No active particles on stack\n          Program stops\n");
  EXPECT_TRUE(contrl.l_quit);
}

TEST(BeamMonitor, NothingSummedWhileTheBunchIsEmittedIsQuiet) {
  std::vector<StoreParticle> ps = five();
  for (auto& p : ps) p.status = -1;  // waiting at the cathode
  store_back(ps);
  contrl.l_emission = true;
  emitt.zmean(0) = 0.25;
  ::testing::internal::CaptureStdout();
  beam_monitor();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(contrl.l_quit);
  EXPECT_TRUE(contrl.l_few_part);
  EXPECT_EQ(emitt.zmean(0), 0.25);
}

TEST(BeamMonitor, MonitorLine) {
  contrl.lmonitor = true;
  store_back(five());
  ::testing::internal::CaptureStdout();
  beam_monitor();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "           5 Particles at z =    100.0    \n");
}

TEST(BeamMonitor, StepBoundFromTheSizeChangeInGridCells) {
  contrl.l_spch_on = true;
  grid.nrad = 4;
  grid.exp_control = 0.1;
  input.h_step = 1e-3;
  spch.r_binc.allocate({1, 6}, {0, 6});
  spch.z_binc.allocate({1, 6}, {-3, 6});
  spch.r_binc(2, 3) = 1e-4;  // radial cell of the outer rings [m]
  spch.z_binc(2, 0) = 1e-5;  // longitudinal cell [m]
  for (int i = 0; i < 2; ++i) {  // the second call sums about the centre
    store_back(five());
    beam_monitor();
  }
  // The bunch keeps its size: the step may stay.
  store_back(five());
  beam_monitor();
  EXPECT_EQ(input.h_limit, input.h_step);
  // The bunch grows by 10 % in every direction: sigz changes by 0.1 sqrt(2)
  // mm, 14.1 longitudinal cells, more than the radial change in radial cells.
  const double sigz = emitt.sigz(0);
  store_back(five(1.1));
  beam_monitor();
  const double d = (emitt.sigz(0) - sigz) / 1e-5;
  EXPECT_NEAR(d, 0.1 * std::sqrt(2.0) * 1e-3 / 1e-5, 1e-6);
  EXPECT_NEAR(input.h_limit, input.h_step / d * 0.1, 1e-15);
  EXPECT_NEAR(emitt.sigr, (emitt.sigx(0) + emitt.sigy(0)) / 2, 1e-18);
  // After a particle left the bunch the change is no expansion.
  grid.l_bunch_changed = true;
  store_back(five());
  beam_monitor();
  EXPECT_EQ(input.h_limit, input.h_step);
  EXPECT_FALSE(grid.l_bunch_changed);
}

}  // namespace
}  // namespace vorix
