// The Runge-Kutta push against closed-form motion in uniform fields, set
// through the test hook of the force summation.
#include "vorix/run/push.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "particle_fixture.h"
#include "vorix/core/grid.h"
#include "vorix/core/units.h"
#include "vorix/run/force.h"
#include "vorix/spch/space_charge.h"
#include "vorix/spch3d/interpolate.h"

namespace vorix {
namespace {

using testing::make_store;
using testing::set_particle;

constexpr double c_light = 0.299792458;   // m/ns
constexpr double m_e = 511003.0;          // the program's electron rest energy [eV]
constexpr double c_si = 299792458.0;      // m/s

// n steps of h [ns] from t_run, advancing t_run as the bunch loop does.
void track(int n, double h) {
  for (int i = 0; i < n; ++i) {
    push(h);
    vector.t_run += h;
  }
}

TEST(Push, FreeDriftIsAStraightLineWithEveryFieldSwitchOn) {
  // Every element routine reports no element at the point, so none of them
  // may contribute, whatever its outputs hold.
  make_store(1);
  contrl.lefield = contrl.llaser = contrl.lbfield = contrl.lquad = contrl.ldipole = true;
  set_particle(1, 5, 1e-3, -2e-3, 0.1, 0.3, -0.2, 2.0);
  const double g = vector.yvec(9);
  const double h = 0.01;
  const int n = 50;
  track(n, h);
  const double t = n * h;
  EXPECT_NEAR(vector.yvec(1), 1e-3 + c_light * 0.3 / g * t, 1e-15);
  EXPECT_NEAR(vector.yvec(2), -2e-3 - c_light * 0.2 / g * t, 1e-15);
  EXPECT_NEAR(vector.yvec(3), 0.1 + c_light * 2.0 / g * t, 1e-14);
  EXPECT_EQ(vector.yvec(4), 0.3);
  EXPECT_EQ(vector.yvec(5), -0.2);
  EXPECT_EQ(vector.yvec(6), 2.0);
  EXPECT_EQ(vector.yvec(9), g);
  EXPECT_NEAR(vector.yvec(7), t, 1e-14);  // own time advanced by the steps
}

TEST(Push, ElectronFromRestInUniformField) {
  // An electron at rest in E = 10 MV/m pointing backwards (so that it is
  // accelerated forwards): p c = e E c t, z = (m c^2/eE)(sqrt(1 + (eEt/mc)^2) - 1).
  make_store(1);
  test_field.on = true;
  test_field.ez = -1e7;
  set_particle(1, 5, 0, 0, 0, 0, 0, 0);
  track(1000, 1e-3);
  EXPECT_NEAR(vector.yvec(3), 0.2530160569, 1e-9);
  const double a = c_light * 1e7 / m_e;  // d(beta gamma)/dt [1/ns]
  EXPECT_NEAR(vector.yvec(6), a * 1.0, 1e-9);
  EXPECT_EQ(vector.yvec(1), 0.0);
  EXPECT_EQ(vector.yvec(4), 0.0);
}

TEST(Push, ElectronInForwardFieldIsDecelerated) {
  make_store(1);
  test_field.on = true;
  test_field.ez = 1e6;
  set_particle(1, 5, 0, 0, 0, 0, 0, 1.0);
  push(1e-3);
  EXPECT_LT(vector.yvec(6), 1.0);
  EXPECT_NEAR(vector.yvec(6), 1.0 - c_light * 1e6 / m_e * 1e-3, 1e-9);
}

// Gyration of an electron with beta*gamma = 1 across a uniform Bz = 0.1 T.
struct Gyration {
  double omega;  // angular frequency e B / (gamma m) [rad/ns]
  double p0 = 1.0;
  double radius;  // v / omega [m]
  void start() {
    make_store(1);
    test_field.on = true;
    test_field.cbz = 0.1 * c_si;
    set_particle(1, 5, 0, 0, 0, p0, 0, 0);
    const double gamma = std::sqrt(2.0);
    omega = 0.1 * c_si * c_si / (gamma * m_e) * 1e-9;
    radius = c_light * (p0 / gamma) / omega;
  }
  // Distance of the momentum from the exact one at time t [ns]; the electron
  // turns anticlockwise about +z.
  double momentum_error(double t) const {
    const double px = p0 * std::cos(omega * t), py = p0 * std::sin(omega * t);
    return std::hypot(vector.yvec(4) - px, vector.yvec(5) - py);
  }
};

TEST(Push, GyrationFrequencyAndConstantMomentum) {
  Gyration gy;
  gy.start();
  const double h = 0.005;  // omega h = 0.062
  const int n = 400;        // about four turns
  track(n, h);
  const double t = n * h;
  EXPECT_LT(gy.momentum_error(t), 1e-5);
  // |p| drifts only at the integrator's order: (omega h)^6 / 144 per step.
  const double p = std::hypot(vector.yvec(4), vector.yvec(5));
  const double oh = gy.omega * h;
  EXPECT_LT(std::abs(p - 1.0), 2.0 * n * std::pow(oh, 6) / 144);
  EXPECT_EQ(vector.yvec(6), 0.0);
  // The orbit is the circle of radius v/omega about (0, radius).
  const double x = gy.radius * std::sin(gy.omega * t);
  const double y = gy.radius * (1 - std::cos(gy.omega * t));
  EXPECT_NEAR(vector.yvec(1), x, 1e-5 * gy.radius);
  EXPECT_NEAR(vector.yvec(2), y, 1e-5 * gy.radius);
}

TEST(Push, FourthOrderConvergence) {
  // Over one nanosecond (about two turns) with omega h from 0.019 down to
  // 0.005, where the error is in its asymptotic h^4 regime.
  Gyration gy;
  const double T = 1.0;
  std::vector<double> err;
  for (int n : {640, 1280, 2560}) {
    gy.start();
    track(n, T / n);
    err.push_back(gy.momentum_error(T));
  }
  EXPECT_NEAR(err[0] / err[1], 16.0, 1.5);
  EXPECT_NEAR(err[1] / err[2], 16.0, 1.5);
}

TEST(Push, LarmorAngleInUniformSolenoidField) {
  // Larmor angle = (0.5/m) c*Bz dz / pz, i.e. -e B t / (2 gamma m) for an electron.
  make_store(1, /*larmor=*/true);
  contrl.lbfield = true;
  test_field.on = true;
  test_field.cbz = 0.1 * c_si;
  set_particle(1, 5, 0, 0, 0, 0.5, 0, 1.0);
  const double gamma = vector.yvec(9);
  track(1000, 0.001);
  // The angle of the mean field over the mean pz times the z advance, with
  // pz constant in a uniform Bz ...
  EXPECT_EQ(vector.yvec(6), 1.0);
  const double by_z = -0.5 / m_e * 0.1 * c_si * vector.yvec(3) / 1.0;
  EXPECT_NEAR(vector.yvec(10), by_z, 1e-13 * std::abs(by_z));
  // ... is the Larmor frequency e B / (2 gamma m) times the time of flight.
  const double expect = -0.5 * 0.1 * c_si * c_light / (m_e * gamma) * 1.0;
  EXPECT_NEAR(vector.yvec(10), expect, 1e-9 * std::abs(expect));

  // Without "LBFIELD" the angle stays where it is.
  contrl.lbfield = false;
  const double before = vector.yvec(10);
  track(10, 0.01);
  EXPECT_EQ(vector.yvec(10), before);
}

TEST(Push, Runge4LeavesTimeGammaAndLarmorAlone) {
  make_store(1);
  test_field.on = true;
  test_field.ez = -1e7;
  set_particle(1, 5, 0, 0, 0, 0, 0, 0.5);
  double y[10];
  for (int i = 0; i < 10; ++i) y[i] = vector.yvec(i + 1);
  y[6] = 3.0;
  y[9] = 7.0;
  const double g = y[8];
  runge4(0.0, y, 0.01);
  EXPECT_GT(y[5], 0.5);
  EXPECT_EQ(y[6], 3.0);
  EXPECT_EQ(y[8], g);
  EXPECT_EQ(y[9], 7.0);
}

TEST(SumForce, BunchCentreRecordsItsStagePositions) {
  make_store(1);
  set_particle(-1, 5, 1e-3, 0, 0.5, 0.0, 0.0, 1.0);
  const double h = 0.01, vz = c_light / std::sqrt(2.0);
  push(h);
  for (int s = 1; s <= 4; ++s) EXPECT_EQ(rel_dist.step_dist(1, s), 1e-3);
  EXPECT_EQ(rel_dist.step_dist(3, 1), 0.5);
  EXPECT_NEAR(rel_dist.step_dist(3, 2), 0.5 + vz * h / 2, 1e-15);
  EXPECT_NEAR(rel_dist.step_dist(3, 3), 0.5 + vz * h / 2, 1e-15);
  EXPECT_NEAR(rel_dist.step_dist(3, 4), 0.5 + vz * h, 1e-15);

  // An ordinary particle leaves the table alone.
  set_particle(7, 5, 0, 0, 2.0, 0.0, 0.0, 1.0);
  push(h);
  EXPECT_EQ(rel_dist.step_dist(3, 1), 0.5);
}

TEST(SumForce, ElectronForceSignsFollowTheLorentzForce) {
  // Factor 0.299792458/m with m negative: an electron moving along +z in
  // c*By > 0 feels -e v x B, i.e. a push towards +x.
  make_store(1);
  test_field.on = true;
  test_field.cby = 1e6;
  set_particle(1, 5, 0, 0, 0, 0, 0, 1.0);
  double dydt[6];
  sum_force(0.0, vector.yvec.data(), dydt, 1);
  const double beta_z = 1.0 / std::sqrt(2.0);
  EXPECT_NEAR(dydt[2], c_light * beta_z, 1e-15);
  EXPECT_NEAR(dydt[3], -c_light / m_e * (-beta_z * 1e6), 1e-12);
  EXPECT_GT(dydt[3], 0.0);
  EXPECT_EQ(dydt[4], 0.0);
  EXPECT_EQ(dydt[5], 0.0);
}

std::string read_file(const std::string& name) {
  std::ifstream in(name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SumForce, ProbeRowOncePerStepWithThePositionBeforeIt) {
  make_store(1);
  contrl.tracks = true;
  const std::string name = ::testing::TempDir() + "push_test.track.001";
  ASSERT_TRUE(open_unit(15, name, "w"));
  input.probe_index = 4;
  set_particle(3, 3, 2e-3, -1e-3, 0.25, 0, 0, 1.0);  // an active probe
  push(0.01);
  set_particle(4, 5, 0, 0, 0.3, 0, 0, 1.0);  // not a probe: no row
  push(0.01);
  close_unit(15);
  EXPECT_EQ(input.probe_index, 3);
  std::istringstream rows(read_file(name));
  int index = 0, status = 0;
  double z, x, y, f1, f2, f3;
  rows >> index >> status >> z >> x >> y >> f1 >> f2 >> f3;
  ASSERT_TRUE(rows);
  EXPECT_EQ(index, 4);
  EXPECT_EQ(status, 3);
  EXPECT_DOUBLE_EQ(z, 0.25);
  EXPECT_DOUBLE_EQ(x, 2.0);   // mm
  EXPECT_DOUBLE_EQ(y, -1.0);  // mm
  EXPECT_EQ(f1, 0.0);
  std::string more;
  EXPECT_FALSE(rows >> more);
  std::remove(name.c_str());
}

TEST(SumForce, AllProbeRowHoldsVelocitiesAndTime) {
  make_store(1);
  contrl.tracks = contrl.all_probe = true;
  const std::string name = ::testing::TempDir() + "push_test_all.track.001";
  ASSERT_TRUE(open_unit(15, name, "w"));
  input.probe_index = 1;
  vector.t_run = 2.5;
  set_particle(3, 0, 1e-3, 0, 0.25, 0, 0, 1.0);  // a passive probe
  push(0.01);
  close_unit(15);
  std::istringstream rows(read_file(name));
  int index = 0;
  double z, x, y, bz, bx, by, t;
  rows >> index >> z >> x >> y >> bz >> bx >> by >> t;
  ASSERT_TRUE(rows);
  EXPECT_EQ(index, 1);
  EXPECT_DOUBLE_EQ(z, 0.25);
  EXPECT_DOUBLE_EQ(x, 1e-3);  // metres
  EXPECT_NEAR(bz, 1 / std::sqrt(2.0), 1e-15);
  EXPECT_EQ(bx, 0.0);
  EXPECT_DOUBLE_EQ(t, 2.5);
  std::remove(name.c_str());
}


// ---------------------------------------------------------------- space charge

// Grid centres of the four stages, bound as the bunch loop binds its own table.
RelDist::Table centres;

void space_charge_on(double xc, double yc, double zc) {
  contrl.l_spch_on = true;
  for (int s = 1; s <= 4; ++s) {
    centres(1, s) = xc;
    centres(2, s) = yc;
    centres(3, s) = zc;
  }
  rel_dist.dist = &centres;
}

TEST(SumForce, CylindricalFieldTurnedIntoTheParticlesRadialDirection) {
  make_store(1);
  space_charge_on(1e-3, 2e-3, 1.0);
  spch_test_field.on = true;
  spch_test_field.er = 3e5;
  spch_test_field.efi = 1e5;
  spch_test_field.ez = -2e5;
  // At 3 mm from the centre, 60 degrees round from x, at rest.
  const double r = 3e-3, phi = std::numbers::pi / 3;
  set_particle(1, 5, 1e-3 + r * std::cos(phi), 2e-3 + r * std::sin(phi), 1.1, 0, 0, 0);
  double dydt[6];
  sum_force(0.0, vector.yvec.data(), dydt, 1);
  EXPECT_NEAR(spch_test_field.rrel, r, 1e-15);
  EXPECT_NEAR(spch_test_field.zrel, 0.1, 1e-15);
  const double f = -c_light / m_e;
  EXPECT_NEAR(dydt[3], f * (3e5 * std::cos(phi) - 1e5 * std::sin(phi)), 1e-9);
  EXPECT_NEAR(dydt[4], f * (3e5 * std::sin(phi) + 1e5 * std::cos(phi)), 1e-9);
  EXPECT_NEAR(dydt[5], f * -2e5, 1e-9);
}

TEST(SumForce, CylindricalMagneticFieldActsOnTheMovingParticle) {
  // Moving along z through c*B_phi: F_r = -beta_z BFI, F_z = beta_r BFI.
  make_store(1);
  space_charge_on(0, 0, 0);
  spch_test_field.on = true;
  spch_test_field.bfi = 2e5;
  set_particle(1, 5, 1e-3, 0, 0, 0.5, 0, 1.0);  // radial direction = x
  const double g = vector.yvec(9);
  double dydt[6];
  sum_force(0.0, vector.yvec.data(), dydt, 1);
  const double f = -c_light / m_e;
  EXPECT_NEAR(dydt[3], f * (-1.0 / g * 2e5), 1e-9);
  EXPECT_NEAR(dydt[4], 0.0, 1e-12);
  EXPECT_NEAR(dydt[5], f * (0.5 / g * 2e5), 1e-9);
}

TEST(SumForce, ParticleOnTheAxisFeelsNoRadialSpaceCharge) {
  make_store(1);
  space_charge_on(0, 0, 0);
  spch_test_field.on = true;
  spch_test_field.er = 3e5;
  spch_test_field.ez = 1e5;
  set_particle(1, 5, 0, 0, 0.01, 0, 0, 0);
  double dydt[6];
  sum_force(0.0, vector.yvec.data(), dydt, 1);
  EXPECT_EQ(dydt[3], 0.0);
  EXPECT_EQ(dydt[4], 0.0);
  EXPECT_NEAR(dydt[5], -c_light / m_e * 1e5, 1e-12);
}

struct SolverCase {
  const char* what;
  bool lspch3d, lspch3dmg, transition;
  double z;  // with "Z_TRANS" at 1.0
  bool uses_3d;
};

// The case by its name in test listings.
void PrintTo(const SolverCase& c, std::ostream* os) { *os << c.what; }

class SpaceChargeSolver : public ::testing::TestWithParam<SolverCase> {};

TEST_P(SpaceChargeSolver, EachParticleGetsExactlyOneField) {
  const SolverCase& c = GetParam();
  make_store(1);
  space_charge_on(1e-3, -1e-3, 0.5);
  contrl.lspch3d = c.lspch3d;
  contrl.lspch3dmg = c.lspch3dmg;
  contrl.l_transition = c.transition;
  grid.z_trans = 1.0;
  spch_test_field.on = true;
  spch_test_field.ez = 1e5;  // cylindrical: along z
  spch3d_test_field.on = true;
  spch3d_test_field.field = {0, 0, 4e5, 0, 0, 0};  // 3D: four times as strong
  set_particle(1, 5, 2e-3, 0, c.z, 0, 0, 0);
  double dydt[6];
  sum_force(0.0, vector.yvec.data(), dydt, 1);
  const double f = -c_light / m_e;
  EXPECT_NEAR(dydt[5], f * (c.uses_3d ? 4e5 : 1e5), 1e-12);
  if (c.uses_3d) {
    EXPECT_NEAR(spch3d_test_field.rel[0], 1e-3, 1e-15);
    EXPECT_NEAR(spch3d_test_field.rel[1], 1e-3, 1e-15);
    EXPECT_NEAR(spch3d_test_field.rel[2], c.z - 0.5, 1e-15);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpaceChargeSolver,
    ::testing::Values(SolverCase{"cylindrical", false, false, false, 2.0, false},
                      SolverCase{"fft", true, false, false, 0.7, true},
                      SolverCase{"multigrid", false, true, false, 0.7, true},
                      SolverCase{"transition_before", false, false, true, 0.9, false},
                      SolverCase{"transition_at_z_trans", false, false, true, 1.0, false},
                      SolverCase{"transition_beyond", false, false, true, 1.0 + 1e-12, true}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(SumForce, ProbeRowHoldsTheSpaceChargeFieldUsed) {
  make_store(1);
  space_charge_on(0, 0, 0);
  contrl.tracks = true;
  spch_test_field.on = true;
  spch_test_field.er = 3e5;
  spch_test_field.ez = -2e5;
  const std::string name = ::testing::TempDir() + "push_test_sc.track.001";
  ASSERT_TRUE(open_unit(15, name, "w"));
  input.probe_index = 2;
  set_particle(5, 3, 1e-3, 0, 0.01, 0, 0, 1.0);
  push(1e-3);
  close_unit(15);
  std::istringstream rows(read_file(name));
  int index = 0, status = 0;
  double z, x, y, f1, f2, f3;
  rows >> index >> status >> z >> x >> y >> f1 >> f2 >> f3;
  ASSERT_TRUE(rows);
  EXPECT_EQ(f1, -2e5);  // EZ
  EXPECT_EQ(f2, 3e5);   // ER
  EXPECT_EQ(f3, 0.0);
  std::remove(name.c_str());
}

}  // namespace
}  // namespace vorix
