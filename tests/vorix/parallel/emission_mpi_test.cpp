// The particle loop of one time step divided over the job while particles
// leave the cathode: every process scales the field with the charge of each
// emitted particle at its walk position, so that the scaling and the store
// equal those of one process pushing the whole bunch, and the step makes
// the same messages however many particles it emits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../run/particle_fixture.h"
#include "vorix/core/bunch.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/spch.h"
#include "vorix/core/spch3d.h"
#include "vorix/deck/alloc.h"
#include "vorix/core/store.h"
#include "vorix/diag/emittance.h"
#include "vorix/parallel/division.h"
#include "vorix/parallel/gather.h"
#include "vorix/parallel/parallel.h"
#include "vorix/run/bunch_loop.h"
#include "vorix/spch3d/interpolate.h"

namespace vorix {
namespace {

constexpr int n_part = 48;
constexpr double h = 1e-3;  // the step [ns]

struct StepResult {
  double qsum = 0, er_scale = 0, ez_scale = 0, cez = 0;
  long calls = 0;  // collectives of the particle loop and the beam monitor
  int warnings = 0;  // the master's "particle outside grid" lines
  std::vector<double> pvec;
  std::vector<int> ivec;
};

// Half the bunch drifting, the other half (every second column) waiting at
// the cathode, `emitted` of them due within the step, under a uniform
// space-charge field that pulls them off the cathode; with `schottky` their
// charge grows with that field.  Without `uniform` the particles meet
// a grid far away, so that every particle pushed or emitted stands off it and
// warns.
StepResult emission_step(bool divided, int emitted, bool schottky, bool uniform = true) {
  testing::make_store(n_part);
  input.n_part = n_part;
  int waiting = 0;
  for (int k = 0; k < n_part; ++k) {
    const double a = 0.7 * k;
    if (k % 2 == 0) {
      testing::set_particle(k, 5, 1e-4 * std::cos(a), 1e-4 * std::sin(a), 1e-4 + 1e-6 * k, 0.001, 0.002, 0.02);
    } else {
      testing::set_particle(k, k % 6 == 1 ? -3 : -1, 1e-4 * std::sin(a), 1e-4 * std::cos(a), 0, 0, 0, 0);
      vector.yvec(7) = waiting < emitted ? -h * (0.1 + 0.8 * waiting / n_part) : -2 * h;
      ++waiting;
    }
    vector.ivec(1, k) = (5 * k) % n_part;  // a walk order other than the columns'
    vector.ivec(2, k) = 1;
    put_data(k, vector.yvec, vector.iyvec, h);
  }
  for (int k = 0; k < n_part; ++k) vector.pvec(7, k) = k % 2 == 0 ? 0.0 : vector.pvec(7, k);
  beam_monitor();
  input.z_min = -1e15;
  bunch.t_emit_last = 0;
  contrl.l_emission = true;
  contrl.l_spch_on = contrl.lspch3d = true;
  grid.l_qscale = true;
  spch3d_test_field.on = uniform;
  if (!uniform) {  // a grid of 4^3 nodes 10 m away
    Spch3d& g = spch3d;
    g.nxf = g.nyf = g.nzf = 4;
    alloc(15);
    for (int r = 1; r <= 3; ++r) g.b_mat(r, r) = g.g_mat(r, r) = 1;
    g.xgmi = g.ygmi = g.zgmi = 10;
  }
  spch3d_test_field.field = {1e3, -2e3, -1e6, 0, 0, 0};
  if (schottky) {
    contrl.l_schottky = true;
    input.q_schottky_part = -1e-12;
    input.srt_q_schottky_part = -1e-9;
  }
  emitt.qsum(0) = -1e-3 * n_part / 2;
  spch.er_scale = spch.ez_scale = 1;
  spch.cez = 0;

  par_set_divided(divided);
  par_particle_slice(n_part);
  const long before = par_calls.total();
  ::testing::internal::CaptureStdout();
  particle_loop(0.0, h);
  beam_monitor();
  const std::string out = ::testing::internal::GetCapturedStdout();
  StepResult r;
  r.calls = par_calls.total() - before;
  for (std::size_t at = out.find("particle outside grid"); at != std::string::npos;
       at = out.find("particle outside grid", at + 1))
    ++r.warnings;
  par_gather_particles(true);
  r.qsum = emitt.qsum(0);
  r.er_scale = spch.er_scale;
  r.ez_scale = spch.ez_scale;
  r.cez = spch.cez;
  r.pvec.assign(vector.pvec.data(), vector.pvec.data() + vector.pvec.size());
  r.ivec.assign(vector.ivec.data(), vector.ivec.data() + vector.ivec.size());
  par_set_divided(false);
  par_particle_slice(0);
  return r;
}

TEST(DividedEmission, ScalingAndStoreOfOneProcessWithoutAMessagePerParticle) {
  for (const bool schottky : {false, true}) {
    long calls_of_one = -1;
    for (const int emitted : {1, 20}) {
      const StepResult whole = emission_step(false, emitted, schottky);
      const StepResult parts = emission_step(true, emitted, schottky);
      const std::string what = std::string(schottky ? "with" : "without") + " the field-dependent charge, " +
                               std::to_string(emitted) + " emitted";
      // The bunch charge took every emitted particle's charge.
      EXPECT_NE(whole.qsum, -1e-3 * n_part / 2) << what;
      EXPECT_EQ(std::memcmp(&parts.qsum, &whole.qsum, sizeof(double)), 0) << what;
      EXPECT_EQ(std::memcmp(&parts.er_scale, &whole.er_scale, sizeof(double)), 0) << what;
      EXPECT_EQ(std::memcmp(&parts.ez_scale, &whole.ez_scale, sizeof(double)), 0) << what;
      EXPECT_EQ(std::memcmp(&parts.cez, &whole.cez, sizeof(double)), 0) << what;
      ASSERT_EQ(parts.pvec.size(), whole.pvec.size());
      EXPECT_EQ(std::memcmp(parts.pvec.data(), whole.pvec.data(), whole.pvec.size() * sizeof(double)), 0) << what;
      EXPECT_EQ(parts.ivec, whole.ivec) << what;
      int left = 0;
      for (int k = 1; k < n_part; k += 2) left += parts.ivec[static_cast<std::size_t>(k * 5 + 2)] >= 0;
      EXPECT_EQ(left, emitted) << what;
      // The loop's flags and events and the moments' chunk sums.
      if (n_procs() > 1) {
        EXPECT_LE(parts.calls, 2) << what;
      }
      if (calls_of_one < 0) calls_of_one = parts.calls;
      EXPECT_EQ(parts.calls, calls_of_one) << what;
    }
  }
}

// Off the grid every pushed particle and every emitted one whose charge
// takes the field there warns once, on the master, as often as when one
// process pushes the whole bunch.
TEST(DividedEmission, WarningsOffTheGridOnceEach) {
  const StepResult whole = emission_step(false, 20, true, false);
  const StepResult parts = emission_step(true, 20, true, false);
  if (is_master()) {
    EXPECT_GT(whole.warnings, n_part / 2);
    EXPECT_EQ(parts.warnings, whole.warnings);
  }
  EXPECT_EQ(parts.ivec, whole.ivec);
}

}  // namespace
}  // namespace vorix
