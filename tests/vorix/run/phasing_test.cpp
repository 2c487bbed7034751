// Cavity phasing and phase scan against gaps: standing-wave cavities whose
// on-axis table is flat between its first and last row, so that on the axis
// Ez = E0 sin(omega t + PHI(j)).  An electron crossing a gap of length L at
// (nearly) the speed of light, entering at t_in, gains
//   W(phi) = -(2 E0 / k) sin(omega t_in + phi + k L / 2) sin(k L / 2),  k = omega / c,
// largest, (2 E0 / k) sin(k L / 2), at phi = 3 pi / 2 - omega t_in - k L / 2.
#include "vorix/core/stop.h"
#include "vorix/run/phasing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "particle_fixture.h"
#include "table_rows.h"
#include "vorix/core/bunch.h"
#include "vorix/core/c_aperture.h"
#include "vorix/core/cavity.h"
#include "vorix/core/units.h"
#include "vorix/core/zdump.h"
#include "vorix/diag/output_files.h"
#include "vorix/fields/cavity.h"
#include "vorix/run/push.h"

namespace vorix {
namespace {

using testing::make_store;
using testing::read_rows;

constexpr double c_light = 0.299792458;
constexpr double m_mev = 0.511003;
constexpr double pi = 3.14159265359;
constexpr double two_pi = 6.28318530718;

// What the phasing's pushes see, and what a test makes of them.
struct Probe {
  double e0 = 1e7;                 // amplitude of the gaps [V/m]
  std::vector<double> phases;      // PHI(j) of the cavity phased at each push it starts
  bool quad_on = false, rm_back_off = false, secondaries_on = false;
  double quit_below = -1e30;       // pushes with PHI(j) below this raise l_quit
  // A flat gap: the static cavity flat_cavity (Ez = -E0 over gap 1) is on
  // for the pushes whose phase lies in [flat_lo, flat_hi) or that also_on
  // picks, off for the others, and gap 1 itself has no field.
  int flat_cavity = 0;
  double flat_lo = 0, flat_hi = 0;
  bool (*also_on)(double phi) = nullptr;
};
Probe probe;

void before_push(int j) {
  const double phi = cavity.phi(j);
  probe.phases.push_back(phi);
  if (contrl.lquad) probe.quad_on = true;
  if (!contrl.l_rm_back) probe.rm_back_off = true;
  if (c_aperture.se_switch(1)) probe.secondaries_on = true;
  if (phi < probe.quit_below) contrl.l_quit = true;
  if (probe.flat_cavity > 0) {
    const bool on = (phi >= probe.flat_lo && phi < probe.flat_hi) || (probe.also_on && probe.also_on(phi));
    cavity.time_factor(probe.flat_cavity) = on ? 1.0 : 0.0;
  }
}

struct Gap {
  double z1, z2;
  double ghz = 1.3;
};

// A reference electron at z0 with momentum pz at time 0, and the gaps: flat
// tables of 11 rows, E0 = 10 MV/m.
void setup(double z0, double pz, std::vector<Gap> gaps) {
  make_store(2);
  probe = Probe{};
  auto& v = vector;
  v.pvec(3, 0) = z0;
  v.pvec(6, 0) = pz;
  v.pvec(8, 0) = -1e-3;
  v.pvec(9, 0) = std::sqrt(1 + pz * pz);
  v.ivec(2, 0) = 1;
  v.ivec(3, 0) = 5;
  input.n_part = 1;
  input.h_max = input.h_max_save = 0.0002;  // 60 um steps: the field edges cost little
  input.z_min = -1;
  input.max_step = 100000;
  zdump.zstop = 2.0;
  for (std::size_t j = 1; j <= gaps.size(); ++j) {
    const Gap& g = gaps[j - 1];
    testing::table_cavity(static_cast<int>(j), g.z1, g.z2, 10, [](double) { return 1.0; }, g.ghz, probe.e0 * 1e-6);
  }
  testing::set_up_elements();
  phasing_seam.before_push = before_push;
}

// Gap 1 as a flat field: a static cavity of Ez = -E0 over it, switched by
// the probe, and gap 1's own field off.
void flat_gap(double lo, double hi) {
  const int n = cavity.n_cav + 1;
  testing::table_cavity(n, cavity.field_table(1, 1, 1), cavity.field_table(cavity.n_points(1), 1, 1), 10,
                        [](double) { return 1.0; }, 0.0, -probe.e0 * 1e-6);
  testing::set_up_elements();
  cavity.time_factor(1) = 0;
  probe.flat_cavity = n;
  probe.flat_lo = lo;
  probe.flat_hi = hi;
}

// The end of gap j [m].
double gap_end(int j) { return cavity.field_table(cavity.n_points(j), 1, j); }

std::string phase(double lo, double hi, int n, int mode) {
  ::testing::internal::CaptureStdout();
  try {
    phas_scan(lo, hi, n, mode);
  } catch (...) {
    std::printf("%s", ::testing::internal::GetCapturedStdout().c_str());
    throw;
  }
  return ::testing::internal::GetCapturedStdout();
}

double wrap(double phi) {
  phi = std::fmod(phi, two_pi);
  return phi < 0 ? phi + two_pi : phi;
}

double angle_diff(double a, double b) {
  const double d = wrap(a - b);
  return std::min(d, two_pi - d);
}

// Energy gain of one crossing of gap j at phase phi [MeV], tracked.
double gain_at(int j, double phi) {
  vector.iyvec(3) = 5;
  get_data(0, vector.yvec, vector.iyvec, true);
  vector.t_run = 0;
  int iret = 0;
  push_single(false, iret, cavity.field_table(1, 1, j));
  const double g0 = vector.yvec(9);
  cavity.phi(j) = phi;
  push_single(false, iret, gap_end(j));
  EXPECT_EQ(iret, 1);
  return (vector.yvec(9) - g0) * m_mev;
}

TEST(PhasScan, AutoPhasingFindsTheAnalyticOptimum) {
  // pz = 2000: beta = 1 - 1.25e-7, so the transit is that of light.
  const double z1 = 0.2, L = 0.1, pz = 2000;
  setup(0.0, pz, {{z1, z1 + L}});
  contrl.phase_mode = 1;
  const std::string out = phase(0.0, two_pi, 10, 1);
  const double omega = two_pi * 1.3, k = omega / c_light;
  const double t_in = z1 / (c_light * pz / std::sqrt(1 + pz * pz));
  const double phi_opt = 1.5 * pi - omega * t_in - k * L / 2;
  const double w_max = 2 * probe.e0 / k * std::sin(k * L / 2) * 1e-6;
  // The last sweep has a step of (2 pi / 9)(2/11)^4 = 7.6e-4 rad.
  EXPECT_LT(angle_diff(cavity.phi(1), phi_opt), 8e-4) << cavity.phi(1) << " " << wrap(phi_opt);
  EXPECT_GE(cavity.phi(1), 0.0);
  EXPECT_LE(cavity.phi(1), two_pi);
  EXPECT_NEAR(phas_scan_saves.opti(2, 1), w_max, 1e-6 * w_max);
  EXPECT_NEAR(phas_scan_saves.opti(3, 1), cavity.phi(1) / pi * 180, 1e-9);
  // 10 points over the circle, then four narrower sweeps of 10: 50 trials
  // and the final crossing at the phase found.
  EXPECT_NE(out.find("        0 unstable trajectories out of   50\n"), std::string::npos) << out;
  ASSERT_EQ(probe.phases.size(), 51u);
  for (int i = 0; i < 10; ++i) EXPECT_NEAR(probe.phases[i], i * two_pi / 9, 1e-12);
  for (int s = 1; s < 5; ++s) {
    // Each narrower sweep: 10 equal steps of 2/11 of the previous step.
    const double d = two_pi / 9 * std::pow(2.0 / 11, s);
    for (int i = 1; i < 10; ++i)
      EXPECT_NEAR(probe.phases[10 * s + i] - probe.phases[10 * s + i - 1], d, 1e-12) << s;
  }
  EXPECT_EQ(probe.phases.back(), cavity.phi(1));
  EXPECT_NE(out.find("     Start auto phasing: \n"), std::string::npos);
  EXPECT_NE(out.find("     Scan cavity number  :   1\n"), std::string::npos);
  EXPECT_NE(out.find("     Cavity phasing completed:\n"
                     "     Cavity number   Energy gain [MeV]  at  Phase [deg]\n"
                     "           1"),
            std::string::npos)
      << out;
  // The particle is left at the cavity end.
  EXPECT_NEAR(vector.yvec(3), z1 + L, 1e-12);
  // The phase found maximises the gain: neighbours on both sides give less.
  const double found = cavity.phi(1);
  const double best = gain_at(1, found);
  EXPECT_GT(best, gain_at(1, found + 0.02));
  EXPECT_GT(best, gain_at(1, found - 0.02));
}

TEST(PhasScan, AutoPhasingAddsTheDeckOffsetsAndRestoresTheSwitches) {
  setup(0.0, 2000, {{0.2, 0.3}});
  cavity.phi_deck(0) = 0.1;
  cavity.phi_deck(1) = 0.2;
  cavity.phi_offset(1) = 0.05;
  contrl.lquad = true;
  contrl.l_rm_back = false;
  c_aperture.se_switch(1) = true;
  contrl.phase_mode = 3;  // a phase scan follows: no summary now
  const std::string out = phase(0.0, two_pi, 10, 1);
  EXPECT_NEAR(cavity.phi(1), phas_scan_saves.phi_opt(1) + 0.35, 1e-12);
  EXPECT_FALSE(probe.quad_on);
  EXPECT_FALSE(probe.rm_back_off);
  EXPECT_FALSE(probe.secondaries_on);
  EXPECT_TRUE(contrl.lquad);
  EXPECT_FALSE(contrl.l_rm_back);
  EXPECT_TRUE(c_aperture.se_switch(1));
  EXPECT_EQ(out.find("Cavity phasing completed"), std::string::npos);
}

TEST(PhasScan, PhaseScanWritesOneRowPerPointAndKeepsTheDeckPhase) {
  const double z1 = 0.0, L = 0.1, pz = 2000;
  setup(z1, pz, {{z1, z1 + L}});
  cavity.phi_deck(1) = 0.3;
  contrl.phase_mode = 2;
  const std::string name = ::testing::TempDir() + "phasing_test.PScan.001";
  ASSERT_TRUE(open_unit(unit_pscan, name, "w"));
  const std::string out = phase(0.0, two_pi, 360, 2);
  close_unit(unit_pscan);
  const auto rows = read_rows(name);
  ASSERT_EQ(rows.size(), 360u);
  const double omega = two_pi * 1.3, k = omega / c_light;
  const double w0 = (std::sqrt(1 + pz * pz) - 1) * m_mev;
  for (int i = 0; i < 360; ++i) {
    const double phi = i * two_pi / 359;
    ASSERT_EQ(rows[i].size(), 4u);
    EXPECT_NEAR(rows[i][0], phi / pi * 180, 1e-3 * (1 + phi / pi * 180)) << i;
    // t_in = 0: the kinetic energy at the end follows W(phi).
    const double w = -2 * probe.e0 / k * std::sin(phi + k * L / 2) * std::sin(k * L / 2) * 1e-6;
    EXPECT_NEAR(rows[i][1], w0 + w, 2e-4 * w0) << i;
    // At the speed of light the arrival time does not depend on the phase.
    EXPECT_NEAR(rows[i][2], 1.0, 1e-3) << i;
    EXPECT_NEAR(rows[i][3], 1.0, 1e-6) << i;
  }
  EXPECT_NEAR(cavity.phi(1), 0.3, 1e-15);  // the deck phase
  EXPECT_NE(out.find("     Start phase scan: \n"), std::string::npos);
  EXPECT_NE(out.find("     Cavity number  :   1 from :   0.000     m  to:  0.1000     m\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Scan cavity number"), std::string::npos);  // not while scanning
  EXPECT_NE(out.find("        0 unstable trajectories out of  360\n"), std::string::npos);
  EXPECT_NE(out.find("     Cavity phasing completed:"), std::string::npos);
  EXPECT_FALSE(contrl.l_mesh_warned);
  std::remove(name.c_str());
}

TEST(PhasScan, CompressionFactorAndVelocityRatioOfASlowParticle) {
  // pz = 0.5 through a 0.1 m gap whose field, -10 MV/m, is on only for the
  // trial phases in [1, 2) rad: those trials gain 1 MeV under a constant
  // force and arrive earlier than the drifting ones.  With dt = dphi / omega
  // the compression factor of point k is 1 + (t_k - t_(k-1)) / dt (point 0
  // follows the last point a turn earlier) and the velocity ratio is
  // beta_z at the end over beta_z at the entrance.
  const double L = 0.1, pz = 0.5;
  const int n = 36;
  setup(0.0, pz, {{0.0, L}});
  flat_gap(1.0, 2.0);
  contrl.phase_mode = 2;
  const std::string name = ::testing::TempDir() + "phasing_test_slow.PScan.001";
  ASSERT_TRUE(open_unit(unit_pscan, name, "w"));
  phase(0.0, two_pi, n, 2);
  close_unit(unit_pscan);
  const auto rows = read_rows(name);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(n));
  const double g_in = std::sqrt(1 + pz * pz), beta_in = pz / g_in;
  const double t_drift = L / (c_light * beta_in);
  const double g_out = g_in + probe.e0 * L / (m_mev * 1e6);
  const double p_out = std::sqrt(g_out * g_out - 1);
  const double a = c_light * probe.e0 / (m_mev * 1e6);  // d(beta gamma)/dt [1/ns]
  const double t_acc = (p_out - pz) / a;
  const double dphi = two_pi / (n - 1), dt = dphi / (two_pi * 1.3);
  auto on = [&](int k) {
    const double phi = k * dphi;
    return phi >= 1.0 && phi < 2.0;
  };
  int edges = 0;
  for (int k = 0; k < n; ++k) {
    const double t = on(k) ? t_acc : t_drift;
    const double t_prev = k == 0 ? (on(n - 1) ? t_acc : t_drift) : (on(k - 1) ? t_acc : t_drift);
    const double factor = 1 + (t - t_prev) / dt;
    edges += factor != 1.0;
    EXPECT_NEAR(rows[k][2], factor, 2e-4 * std::abs(factor)) << k;
    const double ratio = on(k) ? (p_out / g_out) / beta_in : 1.0;
    EXPECT_NEAR(rows[k][3], ratio, 1e-4 * ratio) << k;
  }
  EXPECT_EQ(edges, 2);
  std::remove(name.c_str());
}

TEST(PhasScan, ScanAfterAutoPhasingIsRelativeToThePhaseFound) {
  setup(0.0, 2000, {{0.0, 0.1}});
  contrl.phase_mode = 3;
  phase(0.0, two_pi, 10, 1);
  const double found = cavity.phi(1);
  const std::string name = ::testing::TempDir() + "phasing_test3.PScan.001";
  ASSERT_TRUE(open_unit(unit_pscan, name, "w"));
  const std::string out = phase(0.0, two_pi, 360, 3);
  close_unit(unit_pscan);
  const auto rows = read_rows(name);
  ASSERT_EQ(rows.size(), 360u);
  // The scan phases are measured from the phase found.
  const double opt = phas_scan_saves.phi_opt(1);
  for (int i = 0; i < 360; ++i) {
    const double rel = (i * two_pi / 359 - opt) / pi * 180;
    EXPECT_NEAR(rows[i][0], rel, 1e-4 * (1 + std::abs(rel))) << i;
  }
  EXPECT_NEAR(cavity.phi(1), found, 1e-12);  // left at the auto-phasing result
  // The summary after the scan shows the auto-phasing results.
  EXPECT_NE(out.find("     Cavity phasing completed:"), std::string::npos);
  std::remove(name.c_str());
}

TEST(PhasScan, ModeZeroLeavesTheBestPhaseOfOneSweep) {
  setup(0.0, 2000, {{0.0, 0.1}});
  const std::string name = ::testing::TempDir() + "phasing_test0.PScan.001";
  ASSERT_TRUE(open_unit(unit_pscan, name, "w"));
  const std::string out = phase(0.0, two_pi, 360, 0);
  close_unit(unit_pscan);
  EXPECT_TRUE(read_rows(name).empty());
  const double k = two_pi * 1.3 / c_light;
  const double phi_opt = 1.5 * pi - k * 0.1 / 2;
  EXPECT_LT(angle_diff(cavity.phi(1), phi_opt), two_pi / 359);
  EXPECT_NE(out.find("        0 unstable trajectories out of  360\n"), std::string::npos);
  EXPECT_EQ(out.find("Cavity phasing completed"), std::string::npos);
  std::remove(name.c_str());
}

TEST(PhasScan, CavitiesArePhasedInTheOrderTheParticleMeetsThem) {
  // Cavity 1 lies downstream of cavity 2; cavity 3 is a static field.
  setup(0.0, 2000, {{0.5, 0.6}, {0.1, 0.2}, {0.3, 0.4, 0.0}});
  cavity.phi(3) = 0.77;
  contrl.phase_mode = 1;
  const std::string out = phase(0.0, two_pi, 10, 1);
  EXPECT_EQ(phas_scan_saves.opti(1, 1), 2.0);
  EXPECT_EQ(phas_scan_saves.opti(1, 2), 1.0);
  EXPECT_EQ(cavity.phi(3), 0.77);  // rejected: left as it was
  EXPECT_NE(out.find("     Reject phase scan of cavity number  :   3:\n   DC field\n"), std::string::npos)
      << out;
  const auto p2 = out.find("Scan cavity number  :   2"), p1 = out.find("Scan cavity number  :   1");
  ASSERT_NE(p2, std::string::npos);
  ASSERT_NE(p1, std::string::npos);
  EXPECT_LT(p2, p1);
  // Both are at their own optimum for their entrance times.
  const double omega = two_pi * 1.3, k = omega / c_light;
  const double v = c_light * 2000 / std::sqrt(1 + 2000.0 * 2000);
  for (int j : {1, 2}) {
    const double z1 = cavity.field_table(1, 1, j);
    const double phi_opt = 1.5 * pi - omega * z1 / v - k * 0.1 / 2;  // entering at t = z1 / v
    EXPECT_LT(angle_diff(cavity.phi(j), phi_opt), 1e-3) << j;
  }
  // Two summary rows in phasing order.
  EXPECT_NE(out.find("\n           2          "), std::string::npos);
}

TEST(PhasScan, RejectionReasons) {
  struct Case {
    const char* text;
    void (*set)();
  };
  const Case cases[] = {
      {"DC field", [] { cavity.l_static_e(1) = true; }},
      {"TE-mode", [] { cavity.l_te(1) = true; }},
      {"Dipole mode", [] { cavity.l_dy(1) = true; }},
      {"Particle starts beyond cavity", [] { vector.pvec(3, 0) = 0.35; }},
      {"Outside output interval", [] { zdump.zstop = 0.15; }},
      {"Static magnetic field", [] { cavity.l_static_b(1) = true; }},
      {"Plasma wake field", [] { cavity.l_plasma(1) = true; }},
      {"Plasma lens", [] { cavity.l_plasma_lens(1) = true; }},
  };
  for (const auto& c : cases) {
    setup(0.0, 2000, {{0.2, 0.3}});
    c.set();
    cavity.phi(1) = 1.25;
    contrl.phase_mode = 1;
    const std::string out = phase(0.0, two_pi, 10, 1);
    EXPECT_NE(out.find(std::string("     Reject phase scan of cavity number  :   1:\n   ") + c.text + "\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(cavity.phi(1), 1.25);
    EXPECT_TRUE(probe.phases.empty());
  }
}

TEST(PhasScan, EqualBestMomentaAtNeighbouringPointsGiveTheirMidpoint) {
  // A field that does not vary within a phase window: the trials inside it
  // give exactly equal momenta.
  const double d = two_pi / 9;
  struct Case {
    double lo, hi;     // window
    double expected;   // best phase
  };
  const Case cases[] = {{1.9 * d, 3.5 * d, 2.5 * d},   // points 2 and 3: their midpoint
                        {3.9 * d, 4.5 * d, 4 * d}};    // one point
  for (const auto& c : cases) {
    setup(0.0, 2000, {{0.0, 0.1}});
    flat_gap(c.lo, c.hi);
    contrl.phase_mode = 2;
    phase(0.0, two_pi, 10, 2);
    EXPECT_NEAR(phas_scan_saves.phi_opt(1), c.expected, 1e-12);
  }
  // Equal best momenta at points 2 and 5, not neighbours: the first is kept.
  setup(0.0, 2000, {{0.0, 0.1}});
  flat_gap(1.9 * d, 2.5 * d);
  probe.also_on = [](double phi) { return phi > 4.9 * two_pi / 9 && phi < 5.1 * two_pi / 9; };
  contrl.phase_mode = 2;
  phase(0.0, two_pi, 10, 2);
  EXPECT_NEAR(phas_scan_saves.phi_opt(1), 2 * d, 1e-12);
}

TEST(PhasScan, UnstableTrialsAreCountedAndTheQuitFlagCleared) {
  setup(0.0, 2000, {{0.0, 0.1}});
  probe.quit_below = pi;    // 180 of the 360 points raise l_quit
  cavity.phi_deck(1) = 4;  // the crossing at the deck phase after the scan does not
  contrl.phase_mode = 2;
  const std::string out = phase(0.0, two_pi, 360, 2);
  EXPECT_NE(out.find("      180 unstable trajectories out of  360\n"), std::string::npos) << out.substr(0, 400);
  EXPECT_NE(out.find(" Unstable trajectory, program continues\n"), std::string::npos);
  EXPECT_FALSE(contrl.l_quit);
}

TEST(PhasScan, NoTrialLeavingTheCavityStopsTheRun) {
  setup(0.0, 2000, {{0.0, 0.1}});
  input.max_step = 3;  // no trial reaches the end
  contrl.phase_mode = 1;
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(phas_scan(0.0, two_pi, 10, 1), ProgramStop);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("unstable trajectories"), std::string::npos) << "the stop comes before the count";
  EXPECT_NE(out.find("\n     Cavity number :   1\n          NO SOLUTION FOUND, program stops\n"),
            std::string::npos)
      << out;
}

TEST(PhasScan, ReferenceLostOnTheWayToACavityStopsTheRun) {
  setup(0.0, 2000, {{0.5, 0.6}});
  input.max_step = 3;
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(phas_scan(0.0, two_pi, 10, 1), ProgramStop);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(contrl.check_ref_part);
  EXPECT_NE(out.find("     more than        3 iterations\n     Program stops\n"), std::string::npos) << out;
}

TEST(PhasScan, NoSelectableCavityEndsWithAWarning) {
  setup(0.0, 2000, {{0.2, 0.3}});
  input.z_first = 0.1;  // no cavity start below the search bound
  input.n_warn = 0;
  const std::string out = phase(0.0, two_pi, 10, 1);
  EXPECT_NE(out.find("\n     WARNING: Incomplete scan\n"), std::string::npos) << out;
  EXPECT_EQ(input.n_warn, 1);
  EXPECT_TRUE(probe.phases.empty());
}

TEST(PhasScan, ParticleInsideACavityIsWarnedAbout) {
  setup(0.25, 2000, {{0.2, 0.3}});
  input.n_warn = 0;
  const std::string out = phase(0.0, two_pi, 10, 1);
  EXPECT_NE(out.find("     WARNING: Particle starts inside cavity number:    1\n"), std::string::npos) << out;
  EXPECT_EQ(input.n_warn, 1);
  EXPECT_EQ(probe.phases.size(), 51u);
}

}  // namespace
}  // namespace vorix
