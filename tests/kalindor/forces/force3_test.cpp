#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../driver/lattice_fixture.h"
#include "../fieldlib/fld_fixture.h"
#include "green_monitor.h"
#include "kalindor/comm/comm.h"
#include "kalindor/core/fileio.h"
#include "kalindor/driver/monitor.h"
#include "kalindor/driver/tracker.h"
#include "kalindor/fieldlib/fldlib.h"
#include "kalindor/forces/boxes.h"
#include "kalindor/forces/forces.h"
#include "kalindor/forces/gmesh.h"
#include "kalindor/fieldlib/path.h"
#include "kalindor/forces/subbunch.h"

namespace kalindor::testing {
namespace {

// The field of a sub-bunch given by the test: E along the path growing
// linearly with the observer's distance ahead of the source, E across it
// constant, no magnetic field.
constexpr double e0 = 2e5, slope = 3e7, e2 = -4e4;
void linear_field(double, const Vec3& r, double, const Vec3&, Fld15& R) {
  R.fill(0);
  R[0] = e0 + slope * r[0];
  R[1] = e2;
}

// The bunch of ptccom made ready to track, with sphere sub-bunches of 0.1 mm,
// box cells of 0.4 mm and the sub-bunch field given by the test.
void sphere_sub_bunches(FldcalFun field) {
  int err = 0;
  inila2(err);
  ASSERT_EQ(err, 0);
  auto& f = frccom;
  f.sigma_long = f.sigma_rad = f.sigma_vert = 1e-4;
  f.sbox = f.rbox = 4;
  f.rintmi = 1e-6;
  f.frcshp = 2;
  fldhok.fldcal = field;
}

// A drift of 2 m and a 3 x 3 grid of particles (0.3 mm apart) 1 m into it,
// all moving along x at 5 GeV; particle 8 receives no force, particle 9
// produces none.
// With bend_behind the bunch has passed a bend of 10 m radius and 0.2 m
// (from 0.4 to 0.6 m), and stands in the drift after it.
void grid_bunch(bool bend_behind = false) {
  reset_state();
  if (bend_behind) {
    drift(0.4);
    bend(10, 0.2);
    drift(1.4);
  } else {
    drift(2.0);
  }
  bunch(9, 1e4);
  for (int i = 1; i <= 9; ++i) {
    const int a = (i - 1) % 3, b = (i - 1) / 3;
    ptccom.xph(1, i) = 1.0 + 3e-4 * (a - 1);
    ptccom.xph(2, i) = 3e-4 * (b - 1);
    ptccom.xph(5, i) = 0;
    ptccom.xph(7, i) = 1e-12 * i;
  }
  // Particle 1 first, at the centre of the grid.
  std::swap(ptccom.xph(1, 1), ptccom.xph(1, 5));
  std::swap(ptccom.xph(2, 1), ptccom.xph(2, 5));
  ptccom.active(8) = 0;
  ptccom.source(9) = 0;
  sphere_sub_bunches(linear_field);
}

// The forces of the linear field on the bunch of ptccom, in closed form.
void expect_linear_forces(const fortio::Array<double, 2>& forces, const std::string& what) {
  const int n = ptccom.npart;
  for (int j = 1; j <= n; ++j) {
    if (!ptccom.active(j)) {
      EXPECT_EQ(forces(1, j), 0) << what << " " << j;
      EXPECT_EQ(forces(2, j), 0) << what << " " << j;
      continue;
    }
    double f1 = 0, f2 = 0;
    for (int i = 1; i <= n; ++i) {
      if (!ptccom.source(i)) continue;
      const double q = ptccom.xph(7, i);
      f1 += q * (e0 + slope * (ptccom.xph(1, j) - ptccom.xph(1, i)));
      f2 += q * e2;
    }
    f1 *= ev_to_mec;
    f2 *= ev_to_mec;
    EXPECT_NEAR(forces(1, j), f1, 1e-9 * std::fabs(f1)) << what << " " << j;
    EXPECT_NEAR(forces(2, j), f2, 1e-9 * std::fabs(f2)) << what << " " << j;
    EXPECT_EQ(forces(3, j), 0) << what << " " << j;
  }
}

// One force3 evaluation of the bunch of ptccom at c*t = 0; its standard
// output.
std::string run_force3(int method, fortio::Array<double, 2>& forces, int& err) {
  ::testing::internal::CaptureStdout();
  force3(method, ptccom.xph, ptccom.iph, 0.0, forces, err);
  return ::testing::internal::GetCapturedStdout();
}

class Force3 : public ::testing::TestWithParam<int> {};

TEST_P(Force3, SumsTheSourcesFieldsOnEveryActiveParticle) {
  grid_bunch();
  const int n = ptccom.npart;
  fortio::Array<double, 2> forces({1, 3}, {1, n});
  int err = 1;
  const std::string out = run_force3(GetParam(), forces, err);
  EXPECT_EQ(err, 0) << out;
  expect_linear_forces(forces, "");
}

// A field uniform in the frame of each source's path: the force on a co-moving
// particle (ea, eb) and a vertical magnetic field cBz.  A particle moving with
// velocity beta n feels E + beta n x B, so the force on a co-moving particle is
// that of the source plus (beta n - beta_s t) x B for any other velocity.
constexpr double ea = 1.5e5, eb = -6e4, cbz = 2.5e5;
void uniform_field(double, const Vec3&, double, const Vec3&, Fld15& R) {
  R.fill(0);
  R[0] = ea;
  R[1] = eb;
  R[5] = cbz;
}

// Sources moving in directions up to 0.3 rad apart in a drift at beta = 0.89:
// every method gives each active particle the Lorentz force of the sources'
// uniform fields for its own direction and speed (an observer that is no
// source at another speed among them), in boxes and outside them.
TEST_P(Force3, LorentzForceOfUniformFieldsForEveryDirection) {
  drift(2.0);
  const double ps = 2.0;  // momentum of the sources (m_e c)
  const int n = 10;
  bunch(n, ps);
  // Particle 1 at (1 m, 0) moving along phi1; positions (u, v) in its frame
  // (mm): a cluster at its side (particle 8 an observer of momentum 0.7 that
  // is no source, particle 9 inactive), two outliers at the corners.
  const double phi1 = 0.2;
  const double uv[n][2] = {{0, 0}, {0.05, 0.03}, {-0.08, 0.06}, {0.1, -0.07}, {-0.04, -0.1},
                           {-1, -1}, {1, 1}, {0.07, 0.09}, {-0.1, 0.1}, {0.6, -0.9}};
  const double dphi[n] = {0, 0.1, -0.15, 0.25, -0.05, 0.3, -0.2, -0.3, 0.12, 0.18};
  for (int i = 1; i <= n; ++i) {
    const double u = 1e-3 * uv[i - 1][0], v = 1e-3 * uv[i - 1][1];
    ptccom.xph(1, i) = 1.0 + u * std::cos(phi1) - v * std::sin(phi1);
    ptccom.xph(2, i) = u * std::sin(phi1) + v * std::cos(phi1);
    ptccom.xph(4, i) = ps;
    ptccom.xph(5, i) = phi1 + dphi[i - 1];
    ptccom.xph(7, i) = 1e-12 * (1 + 0.1 * i);
  }
  ptccom.xph(4, 8) = 0.7;
  ptccom.source(8) = 0;
  ptccom.active(9) = 0;
  sphere_sub_bunches(uniform_field);  // the cluster fills one box cell
  if (HasFatalFailure()) return;

  fortio::Array<double, 2> forces({1, 3}, {1, n});
  int err = 1;
  const std::string out = run_force3(GetParam(), forces, err);
  ASSERT_EQ(err, 0) << out;
  if (GetParam() != frc_csr_g_to_p) {
    EXPECT_EQ(boxcom.nbox, 1) << out;
  }
  const double beta_s = ps / std::sqrt(ps * ps + 1);
  for (int k = 1; k <= n; ++k) {
    if (!ptccom.active(k)) {
      EXPECT_EQ(forces(1, k), 0);
      EXPECT_EQ(forces(2, k), 0);
      continue;
    }
    const double pk = ptccom.xph(4, k), bk = pk / std::sqrt(pk * pk + 1);
    const double ck = std::cos(ptccom.xph(5, k)), sk = std::sin(ptccom.xph(5, k));
    double fx = 0, fy = 0, scale = 0;
    for (int i = 1; i <= n; ++i) {
      if (!ptccom.source(i)) continue;
      const double q = ptccom.xph(7, i);
      const double ci = std::cos(ptccom.xph(5, i)), si = std::sin(ptccom.xph(5, i));
      // w = beta_k n_k - beta_s t_i; w x (0, 0, cBz) = (w_y, -w_x) cBz.
      const double wx = bk * ck - beta_s * ci, wy = bk * sk - beta_s * si;
      fx += q * (ea * ci - eb * si + wy * cbz);
      fy += q * (ea * si + eb * ci - wx * cbz);
      scale += q * (std::fabs(ea) + std::fabs(eb) + std::fabs(cbz));
    }
    const double along = ev_to_mec * (fx * ck + fy * sk), across = ev_to_mec * (fy * ck - fx * sk);
    scale *= ev_to_mec;
    EXPECT_NEAR(forces(1, k), along, 1e-9 * scale) << k;
    EXPECT_NEAR(forces(2, k), across, 1e-9 * scale) << k;
    EXPECT_EQ(forces(3, k), 0) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, Force3, ::testing::Values(frc_csr_p_to_m, frc_csr_g_to_p, frc_csr_g_to_m));

TEST(Force3, GreenMeshesReusedOnlyAtTheSameTime) {
  grid_bunch();
  frccom.loldms = true;
  const int n = ptccom.npart;
  fortio::Array<double, 2> forces({1, 3}, {1, n});
  int err = 0;
  auto run = [&](double ct) {
    ::testing::internal::CaptureStdout();
    force3(frc_csr_g_to_p, ptccom.xph, ptccom.iph, ct, forces, err);
    return ::testing::internal::GetCapturedStdout();
  };
  EXPECT_EQ(run(0.0).find("using old green's function"), std::string::npos);
  EXPECT_TRUE(grncom.valid);
  EXPECT_NE(run(0.0).find(" using old green's function"), std::string::npos);
  EXPECT_EQ(run(1e-6).find("using old green's function"), std::string::npos);
  grnini();
  EXPECT_EQ(run(1e-6).find("using old green's function"), std::string::npos);
  frccom.loldms = false;
  EXPECT_EQ(run(1e-6).find("using old green's function"), std::string::npos);
}

// Eight particles in two rows 2 mm apart, spread over 6 cm along the drift,
// with sub-bunches of 50 by 10 um and plates (columns at most 0.5
// sigma_long apart): a mesh of more points than one slice holds in this
// build, handled in slices of whole columns.
class Force3Slices : public ::testing::TestWithParam<int> {};

TEST_P(Force3Slices, AMeshInSlicesGivesTheForcesOfOneSlice) {
  grid_bunch();
  drift(2.0);
  const int n = 8;
  bunch(n, 1e4);
  for (int i = 1; i <= n; ++i) {
    ptccom.xph(1, i) = 1.0 + 2e-2 * ((i - 1) % 4) - 3e-2;
    ptccom.xph(2, i) = (i - 1) / 4 == 0 ? -1e-3 : 1e-3;
    ptccom.xph(7, i) = 1e-12 * i;
  }
  int err = 0;
  inila2(err);
  ASSERT_EQ(err, 0);
  auto& f = frccom;
  f.sigma_long = 5e-5;
  f.sigma_rad = 1e-5;
  f.shield = 0.01;
  f.shield_max = 0.1;
  f.loldms = true;
  fortio::Array<double, 2> forces({1, 3}, {1, n});
  std::string out;
  for (int pass = 1; pass <= 2; ++pass) {
    ::testing::internal::CaptureStdout();
    force3(GetParam(), ptccom.xph, ptccom.iph, 0.0, forces, err);
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(err, 0) << out;
    ASSERT_GT(grncom.nmesh, maxgre() - 1);
    EXPECT_GT(grncom.first, 1);  // the value table holds the last of several slices
    expect_linear_forces(forces, "pass " + std::to_string(pass));
  }
  // Meshes held in several slices are built afresh even at the same c*t.
  EXPECT_EQ(out.find("using old green's function"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Methods, Force3Slices, ::testing::Values(frc_csr_g_to_p, frc_csr_g_to_m));

// Reused meshes at the same c*t after a particle has left the bunch: its
// pairs lie outside the meshes and are evaluated directly, once each.
TEST(Force3, PairsOutsideReusedMeshesAreEvaluatedDirectly) {
  for (int method : {frc_csr_g_to_p, frc_csr_g_to_m}) {
    grid_bunch();
    frccom.loldms = true;
    fortio::Array<double, 2> forces({1, 3}, {1, ptccom.npart});
    int err = 0;
    ::testing::internal::CaptureStdout();
    force3(method, ptccom.xph, ptccom.iph, 0.0, forces, err);
    ptccom.xph(1, 2) += 3e-3;
    force3(method, ptccom.xph, ptccom.iph, 0.0, forces, err);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_NE(out.find("using old green's function"), std::string::npos) << out;
    expect_linear_forces(forces, "method " + std::to_string(method));
  }
}

// A green online monitor due at the step records the mesh set-up of the
// step's evaluation: 20 and the green polygon's u values, 20 and its v
// values, the count and the c*t, x, y and curvature of the path points,
// then the bunch's c*t after the step.
TEST(Force3, GreenMonitorHoldsTheMeshOfTheStep) {
  grid_bunch(true);
  GreenMonitor monitor("force3_green");
  int err = 0;
  onlgrn(0.0, err);
  ASSERT_EQ(err, 0);
  fortio::Array<double, 2> forces({1, 3}, {1, ptccom.npart});
  ::testing::internal::CaptureStdout();
  force3(frc_csr_g_to_p, ptccom.xph, ptccom.iph, 0.0, forces, err);
  ::testing::internal::GetCapturedStdout();
  PathPoints list;
  int count = 0;
  pthpts(list, count);  // of the centre's path, the last one built
  ASSERT_GT(count, 0);
  ptccom.ctptcl = 0.25;
  onlexe(err);
  ASSERT_EQ(err, 0);
  const std::vector<double> got = monitor.numbers(monnum("g.dat", 1));
  std::vector<double> want;
  for (int c = 1; c <= 2; ++c) {
    want.push_back(20);
    for (int k = 1; k <= 20; ++k) want.push_back(grncom.poly(c, k));
  }
  for (int c = 1; c <= 4; ++c) {
    want.push_back(count);
    for (int k = 1; k <= count; ++k) want.push_back(list(c, k));
  }
  want.push_back(0.25);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k)
    EXPECT_NEAR(got[k], want[k], 1e-6 * std::fabs(want[k])) << k;
}

TEST(Force3, NoFieldSourceGivesZeroForces) {
  grid_bunch();
  for (int i = 1; i <= ptccom.npart; ++i) ptccom.source(i) = 0;
  const int n = ptccom.npart;
  fortio::Array<double, 2> forces({1, 3}, {1, n});
  for (int method : {frc_csr_p_to_m, frc_csr_g_to_p, frc_csr_g_to_m}) {
    int err = 1;
    ::testing::internal::CaptureStdout();
    force3(method, ptccom.xph, ptccom.iph, 0.0, forces, err);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(err, 0);
    for (int j = 1; j <= n; ++j) EXPECT_EQ(forces(1, j), 0) << method << " " << j;
  }
}

}  // namespace
}  // namespace kalindor::testing
