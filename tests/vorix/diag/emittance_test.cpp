#include "vorix/diag/emittance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../deck/particle_files.h"
#include "store_fixture.h"
#include "vorix/core/contrl.h"
#include "vorix/core/fnames.h"
#include "vorix/core/units.h"
#include "vorix/core/zdump.h"
#include "vorix/diag/output_files.h"
#include "vorix/core/constants.h"
#include "vorix/core/store.h"

namespace vorix {
namespace {

using test::StoreParticle;

constexpr double q = -1e-3;  // macro charge of every test electron [nC]

// Six electrons with equal charges.  In x (mm) and px (1e-3 beta*gamma):
// (1,1) (-1,-1) (1,-1) (-1,1) (2,2) (-2,-2), so <x^2> = 2 mm^2,
// <px^2> = 2e-6, <x px> = 4/3 mm 1e-3 and the normalised rms emittance is
// sqrt(2*2 - 16/9) = sqrt(20)/3 pi mm mrad.  In y: a centre at 0.5 mm, an
// offset pattern with <dy^2> = 10/6 mm^2 and no py, so no emittance.  The
// bunch moves with pz = 10 around z = 1 m.
std::vector<StoreParticle> six_electrons() {
  const double dx[] = {1, -1, 1, -1, 2, -2};
  const double dpx[] = {1, -1, -1, 1, 2, -2};
  const double dy[] = {2, -2, 0, 0, 1, -1};
  std::vector<StoreParticle> ps;
  for (int i = 0; i < 6; ++i)
    ps.push_back({dx[i] * 1e-3, 0.5e-3 + dy[i] * 1e-3, 1.0 + dx[i] * 1e-3, dpx[i] * 1e-3, 0, 10, 0, q});
  return ps;
}

// Longitudinal bunch with no transverse momentum: z offsets (mm)
// 1 -1 1 -1 2 -2 and gamma - 1 = g0 + dg, dg given per particle.
std::vector<StoreParticle> longitudinal(double g0, const std::vector<double>& dg) {
  const double dz[] = {1, -1, 1, -1, 2, -2};
  std::vector<StoreParticle> ps;
  for (int i = 0; i < 6; ++i) {
    const double g = 1 + g0 + dg[i];
    ps.push_back({0, 0, 2.0 + dz[i] * 1e-3, 0, 0, std::sqrt(g * g - 1), 0, q});
  }
  return ps;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test runs in a scratch folder, where the tables are written.
class Emittance : public test::InScratchFolder {};

TEST_F(Emittance, TransverseMomentsOfSixElectrons) {
  test::fill_store(six_electrons());
  emittance_monitor(false, 2);
  const Emitt& e = emitt;
  EXPECT_EQ(e.n_emit, 6);
  EXPECT_NEAR(e.qsum(1), 6 * q, 1e-18);
  EXPECT_NEAR(e.xmean(1), 0, 1e-18);
  EXPECT_NEAR(e.ymean(1), 0.5e-3, 1e-15);
  EXPECT_NEAR(e.zmean(1), 1.0, 1e-15);
  EXPECT_NEAR(e.sigx(1), std::sqrt(2.0) * 1e-3, 1e-15);
  EXPECT_NEAR(e.sigy(1), std::sqrt(10.0 / 6) * 1e-3, 1e-15);
  EXPECT_NEAR(e.eps_x(1), std::sqrt(20.0) / 3, 1e-9);
  EXPECT_NEAR(e.eps_y(1), 0, 1e-12);
  EXPECT_NEAR(e.pz_mean, 10, 1e-14);
  EXPECT_NEAR(e.sx_mm, std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(e.sxp_mrad, 1000 * std::sqrt(2e-6) / 10, 1e-12);
  EXPECT_NEAR(e.xxp_mrad, 1000 * (4.0 / 3 * 1e-6) / (10 * std::sqrt(2.0) * 1e-3), 1e-12);
  EXPECT_NEAR(e.ym_mm, 0.5, 1e-12);
  const double m = konstanten.table(1, 1);
  EXPECT_EQ(e.m_ekin, m);
  EXPECT_EQ(e.m_pz, m);
}

TEST_F(Emittance, LongitudinalEmittanceAndEnergySpread) {
  {
    // An energy spread of +-d uncorrelated with z: <dE^2> = 2 d^2 / 3,
    // <dz^2> = 2 mm^2, so eps_z = m d sqrt(4/3) mm and the spread is
    // m d sqrt(2/3).
    const double d = 1e-3, g0 = 9;
    test::fill_store(longitudinal(g0, {d, -d, -d, d, 0, 0}));
    const double me = konstanten.table(1, 1);
    emittance_monitor(false, 2);
    const Emitt& e = emitt;
    EXPECT_NEAR(e.ekin_mean, g0, 1e-12);
    EXPECT_NEAR(e.ekin_mev, 1e-6 * me * g0, 1e-9);
    EXPECT_NEAR(e.p_mev, 1e-6 * me * std::sqrt((g0 + 1) * (g0 + 1) - 1), 1e-9);
    EXPECT_NEAR(e.sz_mm, std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(e.de_kev, 1e-3 * me * d * std::sqrt(2.0 / 3), 1e-6);
    EXPECT_NEAR(e.eps_z(1), me * d * std::sqrt(4.0 / 3) * 1e-3, 1e-6);
    EXPECT_NEAR(e.dez_kev, 0, 1e-6);
    EXPECT_NEAR(e.m_espread, me, 1e-9 * me);
  }
  {
    // A linear chirp dE = k dz has no longitudinal emittance; its correlated
    // spread is m k sigz.
    const double k = 0.5;  // 1/m
    std::vector<double> dg;
    for (double dz : {1, -1, 1, -1, 2, -2}) dg.push_back(k * dz * 1e-3);
    reset_state();
    test::fill_store(longitudinal(4, dg));
    const double me = konstanten.table(1, 1);
    emittance_monitor(false, 2);
    EXPECT_NEAR(emitt.eps_z(1), 0, 1e-4 * me * k * 2e-6);
    EXPECT_NEAR(emitt.dez_kev, 1e-3 * me * k * std::sqrt(2e-6), 1e-6);
  }
}

TEST_F(Emittance, EqualEnergiesGiveNoSpreadAndNoLongitudinalEmittance) {
  test::fill_store(longitudinal(3, {0, 0, 0, 0, 0, 0}));
  emittance_monitor(false, 2);
  // Zero up to the rounding of the mean energy.
  EXPECT_NEAR(emitt.sig_ekin, 0, 1e-12);
  EXPECT_NEAR(emitt.de_kev, 0, 1e-9);
  EXPECT_NEAR(emitt.eps_z(1), 0, 1e-9);
}

TEST_F(Emittance, ChargesWeighTheMoments) {
  // One particle of charge 2q counts as two particles of charge q.
  std::vector<StoreParticle> doubled = six_electrons();
  doubled[4].q = 2 * q;
  std::vector<StoreParticle> split = six_electrons();
  split.push_back(split[4]);
  test::fill_store(doubled);
  emittance_monitor(false, 2);
  const Emitt a = emitt;
  reset_state();
  test::fill_store(split);
  emittance_monitor(false, 2);
  EXPECT_NEAR(a.eps_x(1), emitt.eps_x(1), 1e-12);
  EXPECT_NEAR(a.sigx(1), emitt.sigx(1), 1e-15);
  EXPECT_NEAR(a.xxp_mrad, emitt.xxp_mrad, 1e-12);
  EXPECT_NEAR(a.qsum(1), emitt.qsum(1), 1e-18);
}

TEST_F(Emittance, SteeringRowSelectsTheCountedParticles) {
  std::vector<StoreParticle> ps = six_electrons();
  StoreParticle far = ps[0];
  far.x = 1.0;      // would dominate every moment if counted
  far.status = -1;  // still at the cathode
  ps.push_back(far);
  test::fill_store(ps);
  emittance_monitor(false, 2);
  EXPECT_EQ(emitt.n_emit, 6);
  EXPECT_NEAR(emitt.eps_x(1), std::sqrt(20.0) / 3, 1e-9);
  emittance_monitor(false, 1);
  EXPECT_EQ(emitt.n_emit, 7);
  EXPECT_GT(emitt.sigx(1), 0.1);
}

TEST_F(Emittance, RowsNeedSixCountedParticles) {
  for (int n : {5, 6}) {
    reset_state();
    fnames.base_name = "emit_rows";
    fnames.base_name.resize(150, ' ');
    std::vector<StoreParticle> ps = six_electrons();
    ps.resize(n);
    test::fill_store(ps);
    contrl.emits = true;
    open_sav_file();
    emittance_monitor(true, 2);
    EXPECT_EQ(emitt.n_emit, n);
    EXPECT_GT(emitt.eps_x(1), 0) << n;
    close_all_units();
    const std::string rows = slurp("emit_rows.Xemit.000");
    EXPECT_EQ(rows.empty(), n == 5) << n;
    std::remove("emit_rows.Xemit.000");
  }
}

TEST_F(Emittance, RowLayoutOfTheXTable) {
  fnames.base_name = "emit_layout";
  fnames.base_name.resize(150, ' ');
  test::fill_store(six_electrons());
  vector.t_run = 3.5;
  contrl.emits = true;
  open_sav_file();
  emittance_monitor(true, 2);
  close_all_units();
  // z = 1 m, t = 3.5 ns, <x> = 0, sigx = sqrt(2) mm, rms divergence
  // sqrt(2e-6)/10 rad, eps_x = sqrt(20)/3, correlation (4/3e-6)/(10 sqrt(2)e-3) rad.
  EXPECT_EQ(slurp("emit_layout.Xemit.000"),
            "  1.0000E+00  3.5000E+00  0.0000E+00  1.4142E+00  1.4142E-01  1.4907E+00  9.4281E-02\n");
  const std::string y = slurp("emit_layout.Yemit.000");
  EXPECT_EQ(y.substr(0, 60), "  1.0000E+00  3.5000E+00  5.0000E-01  1.2910E+00  0.0000E+00");
}

TEST_F(Emittance, LocalPlaneValuesAndPosition) {
  // Current values far from the plane; the recorded plane values are the
  // six electrons.
  const std::vector<StoreParticle> plane = six_electrons();
  std::vector<StoreParticle> now = plane;
  for (auto& p : now) p.x *= 10;
  test::fill_store(now, 9, 6);
  for (int k = 0; k < 6; ++k) {
    const StoreParticle& p = plane[k];
    const double v[] = {p.x, p.y, p.z, p.px, p.py, p.pz, p.t,
                        std::sqrt(1 + p.px * p.px + p.py * p.py + p.pz * p.pz)};
    for (int i = 1; i <= 8; ++i) vector.pvec_loc(i, k) = v[i - 1];
    vector.ivec(6, k) = 1;
  }
  contrl.local_emit = true;
  zdump.z_check = 1.25;
  fnames.base_name = "emit_local";
  fnames.base_name.resize(150, ' ');
  contrl.emits = true;
  open_sav_file();
  emittance_monitor(true, 2);
  close_all_units();
  EXPECT_NEAR(emitt.eps_x(1), std::sqrt(20.0) / 3, 1e-9);
  EXPECT_EQ(slurp("emit_local.Xemit.000").substr(0, 12), "  1.2500E+00");
  for (int k = 0; k < 6; ++k) EXPECT_EQ(vector.ivec(6, k), 0) << "plane mark cleared";
}

TEST_F(Emittance, ProjectionToTheMeanPositionRemovesTheDriftTerm) {
  // Particles leaving one point at z = 1 m with different angles, seen at
  // different z: projected back to the mean z they all sit at x = 0.
  std::vector<StoreParticle> ps;
  const double ang[] = {1, -1, 2, -2, 0.5, -3};
  const double dz[] = {0.01, -0.01, 0.02, -0.02, 0.03, -0.03};
  for (int i = 0; i < 6; ++i)
    ps.push_back({ang[i] * 1e-3 * dz[i], 0, 1.0 + dz[i], ang[i] * 1e-2, 0, 10, 0, q});
  test::fill_store(ps);
  emittance_monitor(false, 2);
  EXPECT_GT(emitt.eps_x(1), 1e-3);
  contrl.lproject_emit = true;
  emittance_monitor(false, 2);
  EXPECT_NEAR(emitt.sigx(1), 0, 1e-15);
  EXPECT_NEAR(emitt.eps_x(1), 0, 1e-9);
}

TEST_F(Emittance, CoupledFrameTurnsToThePrincipalAxes) {
  // A bunch along the line y = x / 2: the frame turns by atan(1/2) and
  // leaves no extent in y'.
  std::vector<StoreParticle> ps;
  for (double t : {1.0, -1.0, 2.0, -2.0, 3.0, -3.0}) ps.push_back({t * 1e-3, 0.5 * t * 1e-3, 1.0, 0, 0, 10, 0, q});
  test::fill_store(ps);
  contrl.lsub_coup = true;
  emittance_monitor(false, 2);
  EXPECT_NEAR(emitt.rot_ang, std::atan(0.5), 1e-12);
  EXPECT_NEAR(emitt.sigy(1), 0, 1e-12);
  EXPECT_NEAR(emitt.sigx(1), std::sqrt(1.25 * 28.0 / 6) * 1e-3, 1e-12);
  // Equal variances in x and y: no turn.
  for (auto& p : ps) p.y = -p.x;
  test::fill_store(ps);
  emitt.rot_ang = 0.7;
  emittance_monitor(false, 2);
  EXPECT_EQ(emitt.rot_ang, 0);
}

TEST_F(Emittance, UnwritableRowSetsTheQuitFlag) {
  // The y table sits on a full device; the message names it.
  fnames.base_name = "emit_full";
  fnames.base_name.resize(150, ' ');
  test::fill_store(six_electrons());
  contrl.emits = true;
  open_sav_file();
  ASSERT_TRUE(open_unit(unit_yemit, "/dev/full", "w"));
  ::testing::internal::CaptureStdout();
  emittance_monitor(true, 2);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\n          Error writing emittance data\n          emit_full.Yemit.000\n          Program stops\n\n");
  EXPECT_TRUE(contrl.l_quit);
}

TEST_F(Emittance, RigidRotationIsRemovedWithLsubRot) {
  // A bunch turning as a rigid body about the axis, px = -w y and py = w x,
  // with x and y uncorrelated: the rotation carries a normalised emittance
  // of 1e6 w sqrt(<x^2><y^2>); the rate found is w and removing it leaves
  // no emittance.
  const double w = 0.05;  // beta*gamma per metre
  const double x[] = {1, -1, 1, -1, 2, -2}, y[] = {1, -1, -1, 1, 0, 0};
  std::vector<StoreParticle> ps;
  for (int i = 0; i < 6; ++i) ps.push_back({x[i] * 1e-3, y[i] * 1e-3, 1.0, -w * y[i] * 1e-3, w * x[i] * 1e-3, 10, 0, q});
  test::fill_store(ps);
  contrl.lmagnetized = true;
  emittance_monitor(false, 2);
  const double vx = 2e-6, vy = 4.0 / 6 * 1e-6;  // <x^2>, <y^2> [m^2]
  EXPECT_NEAR(emitt.eps_x(1), 1e6 * w * std::sqrt(vx * vy), 1e-9);
  contrl.lsub_rot = true;
  emittance_monitor(false, 2);
  EXPECT_NEAR(emitt.omega_rot, w, 1e-12);
  EXPECT_NEAR(emitt.eps_x(1), 0, 1e-9);
  EXPECT_NEAR(emitt.eps_y(1), 0, 1e-9);
}

TEST_F(Emittance, FixedAndLarmorFrameAnglesTurnTheCoupledFrame) {
  // A bunch along the line at angle a to x: a frame turned by a leaves no
  // extent in y', whether the angle comes from "ROT_ANG" or from the mean
  // Larmor angle -a the particles carry.
  const double a = 0.3;
  std::vector<StoreParticle> ps;
  for (double t : {1.0, -1.0, 2.0, -2.0, 3.0, -0.5})
    ps.push_back({t * std::cos(a) * 1e-3, t * std::sin(a) * 1e-3, 1.0, 0, 0, 10, 0, q, 1, 5, -a});
  for (bool larmor : {false, true}) {
    reset_state();
    test::fill_store(ps, larmor ? 10 : 9);
    contrl.lsub_coup = true;
    if (larmor) {
      contrl.lsub_larmor = contrl.l_larmor = true;
    } else {
      contrl.l_rot_ang = true;
      emitt.rot_ang = a;
    }
    emittance_monitor(false, 2);
    EXPECT_NEAR(emitt.sigy(1), 0, 1e-15) << larmor;
    EXPECT_NEAR(emitt.rot_ang, a, 1e-15) << larmor;
    if (larmor) {
      EXPECT_NEAR(emitt.larmor_mean, -a, 1e-15);
      EXPECT_NEAR(emitt.larmor_rms, 0, 1e-7);
    }
  }
}

TEST_F(Emittance, MeanKineticEnergyOfTwoSpecies) {
  // Three electrons and three protons of equal charge: the mean kinetic
  // energy is the charge-weighted mean of (gamma-1) m over both species.
  const double ge = 2.0, gp = 0.01;
  std::vector<StoreParticle> ps;
  for (int i = 0; i < 6; ++i) {
    const double g = 1 + (i < 3 ? ge : gp);
    ps.push_back({(i - 2.5) * 1e-3, 0, 1.0 + (i % 3) * 1e-3, 0, 0, std::sqrt(g * g - 1), 0, q, i < 3 ? 1 : 3});
  }
  test::fill_store(ps);
  emittance_monitor(false, 2);
  const double me = konstanten.table(1, 1), mp = konstanten.table(3, 1);
  EXPECT_NEAR(emitt.ekin_mev, 1e-6 * (ge * me + gp * mp) / 2, 1e-12);
  EXPECT_NEAR(emitt.m_ekin, (ge * me + gp * mp) / (ge + gp), 1e-6);
}

// The printed energy spread is the charge-weighted rms kinetic energy
// spread, whatever the bunch charge: for two ion species of different mass
// and for one species whose relative spread (1e-8) is far below the
// resolution of single-pass sums.  Compared with the spread formed directly,
// in two passes, from the kinetic energies in the store.
TEST_F(Emittance, EnergySpreadIsTheRmsKineticEnergySpreadForAnyChargeAndMix) {
  struct Bunch {
    const char* name;
    bool two_ions;
    double rel_spread;
  };
  const Bunch bunches[] = {{"two ion species", true, 1e-3}, {"one species, tiny spread", false, 1e-8}};
  for (const Bunch& b : bunches) {
    for (const double q_total : {0.1, 1.0, 10.0}) {
      SCOPED_TRACE(std::string(b.name) + ", " + std::to_string(q_total) + " nC");
      reset_state();
      input.ion_mass(1) = 12 * 931.494e6;
      input.ion_mass(2) = 40 * 931.494e6;
      const int n = 10;
      std::vector<StoreParticle> ps;
      for (int i = 0; i < n; ++i) {
        const int species = b.two_ions ? 5 + i % 2 : 3;
        const double g = 1 + 0.02 * (1 + b.rel_spread * (i - 4.5) * (1 + 0.3 * (i % 3)));
        ps.push_back({0, 0, 1.0 + i * 1e-4, 0, 0, std::sqrt(g * g - 1), 0, q_total / n, species});
      }
      test::fill_store(ps);
      emittance_monitor(false, 2);
      double sq = 0, se = 0;
      for (int k = 0; k < n; ++k) {
        sq += vector.pvec(8, k);
        se += vector.pvec(8, k) * konstanten.table(vector.ivec(2, k), 1) * (vector.pvec(9, k) - 1);
      }
      const double mean = se / sq;
      double var = 0;
      for (int k = 0; k < n; ++k) {
        const double d = konstanten.table(vector.ivec(2, k), 1) * (vector.pvec(9, k) - 1) - mean;
        var += vector.pvec(8, k) * d * d;
      }
      const double rms_kev = 1e-3 * std::sqrt(var / sq);
      ASSERT_GT(rms_kev, 0);
      EXPECT_NEAR(emitt.de_kev, rms_kev, 1e-6 * rms_kev);
      if (!b.two_ions) {
        EXPECT_NEAR(emitt.m_espread, konstanten.table(3, 1), 1e-12 * konstanten.table(3, 1));
      }
    }
  }
}

TEST_F(Emittance, BackwardBunchGivesATinyMeanMomentumNotAFailure) {
  std::vector<StoreParticle> ps = six_electrons();
  for (auto& p : ps) p.pz = -2;
  test::fill_store(ps);
  emittance_monitor(false, 2);
  EXPECT_EQ(emitt.pz_mean, 1e-17);
  EXPECT_TRUE(std::isfinite(emitt.sxp_mrad));
  EXPECT_NEAR(emitt.sxp_mrad, 1000 * std::sqrt(2e-6) / 1e-17, 1e-6 * emitt.sxp_mrad);
}

}  // namespace
}  // namespace vorix
