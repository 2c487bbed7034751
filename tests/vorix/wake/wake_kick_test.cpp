#include "vorix/wake/wake_kick.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "vorix/core/contrl.h"
#include "vorix/core/stop.h"
#include "vorix/deck/checkpoints.h"
#include "wake_fixture.h"

namespace vorix {
namespace {

constexpr double c_light = 299792458.0;

void fixture(const std::string& type, const std::string& name, const std::string& table, double q_total = -1.0) {
  testing::quantile_fixture(type, name, table, q_total);
}

// Momenta of the store, column by column.
std::vector<double> momenta(int row) {
  std::vector<double> p;
  for (int k = 0; k < input.n_part; ++k) p.push_back(vector.pvec(row, k));
  return p;
}

// The wake potential [V] each particle received: W = -dpz E0 for electrons.
struct Potential {
  std::vector<double> w;
  double mean = 0, rms = 0;
};
Potential kick_potential(int expect_wake = 1) {
  const std::vector<double> before = momenta(6);
  int i = -1;
  wake_kick(i);
  EXPECT_EQ(i, expect_wake);
  Potential r;
  const double e0 = konstanten.table(1, 1);
  for (int k = 0; k < input.n_part; ++k) {
    const double sign = vector.pvec(8, k) < 0 ? -1.0 : 1.0;
    r.w.push_back((vector.pvec(6, k) - before[static_cast<std::size_t>(k)]) * e0 * sign);
  }
  for (double v : r.w) r.mean += v;
  r.mean /= static_cast<double>(r.w.size());
  for (double v : r.w) r.rms += (v - r.mean) * (v - r.mean);
  r.rms = std::sqrt(r.rms / static_cast<double>(r.w.size()));
  return r;
}

// Closed forms on the Gaussian bunch of charge Q = -1 nC, sigma = 1 mm.  A
// capacitance gives W = -Q_ahead / C, uniform in the charge ahead: mean
// |Q| / 2C, rms |Q| / (C sqrt 12).  A resistance gives W = -R c lambda(z):
// mean R c |Q| / (2 sqrt(pi) sigma).  An inductance gives +L c^2 lambda'.
TEST(MonopoleWake, ClosedFormsOnTheGaussianBunch) {
  fixture("MONOPOLE_METHOD_F", "c.wak", "0 0\n0 0\n1e-12 0\n");
  Potential p = kick_potential();
  EXPECT_NEAR(p.mean, 500.0, 500.0 * 1e-4);
  EXPECT_NEAR(p.rms, 1000 / std::sqrt(12.0), 288.68 * 3e-3);

  fixture("MONOPOLE_METHOD_P", "short.wak", "2 0\n0 1e12\n1 1e12\n");
  p = kick_potential();
  EXPECT_NEAR(p.mean, -500.0, 500.0 * 1e-4);

  fixture("MONOPOLE_METHOD_F", "c.wak", "0 0\n0 0\n1e-12 0\n");
  wakefield.wk_equi_grid(1) = 0;
  wakefield.wk_n_bin(1) = 10;
  wakefield.wk_sub(1) = 4;
  wakefield.wk_ip_method(1) = 0;
  p = kick_potential();
  EXPECT_NEAR(p.mean, 500.0 * (1 - 3.0 / 40), 462.5 * 1e-4);

  fixture("MONOPOLE_METHOD_F", "r.wak", "0 0\n100 0\n0 0\n");
  p = kick_potential();
  const double peak = 100 * c_light * 1e-9 / (1e-3 * std::sqrt(2 * M_PI));  // R c |lambda(0)|
  EXPECT_NEAR(p.mean, peak / std::sqrt(2.0), 8456.99 * 2e-3);
  EXPECT_NEAR(p.rms, peak * std::sqrt(1 / std::sqrt(3.0) - 0.5), 3326.30 * 5e-3);

  fixture("MONOPOLE_METHOD_F", "l.wak", "0 0\n0 1e-9\n0 0\n");
  wakefield.wk_smooth(1) = 1.0;
  wakefield.wk_n_bin(1) = 200;
  p = kick_potential();
  // rms of lambda' over the bunch: |Q| / (2 pi sigma^3) sqrt(2 pi) E[u^2 e^-u^2]
  // with u Gaussian: sqrt of 1/(3 sqrt 3) times |Q|/(sqrt(2 pi) sigma^2).
  const double lp_rms = 1e-9 / (std::sqrt(2 * M_PI) * 1e-6) * std::sqrt(1 / (3 * std::sqrt(3.0)));
  EXPECT_NEAR(p.rms, 1e-9 * c_light * c_light * lp_rms, 15729 * 5e-3);
}

// The lumped circuit of R = 1 kOhm and L = 1 nH on a bunch of 1 nC, sigma =
// 1 mm: the voltage -R I - L dI/dt at the bunch's passage gives every particle
// the energy change dE(z) = -R c |lambda(z)| + L c^2 |lambda|'(z) [eV], for
// electrons and positrons alike.  Over the Gaussian the resistance takes
// <dE> = -R c |Q| / (2 sqrt(pi) sigma) and leaves no head-tail slope; the
// inductance takes nothing on average and makes the head (larger z) lose:
// <(z - <z>) dE> = -L c^2 |Q| / (4 sqrt(pi) sigma).
TEST(MonopoleWake, ResistanceAndInductanceActAsTheCircuit) {
  const double q = 1e-9, sigma = 1e-3, r = 1e3, l = 1e-9;
  const double loss = -r * c_light * q / (2 * std::sqrt(M_PI) * sigma);
  const double slope = -l * c_light * c_light * q / (4 * std::sqrt(M_PI) * sigma);
  struct Case {
    const char* what;
    const char* table;
    double q_total, mean, corr;
  };
  for (const Case& c : {Case{"R, electrons", "0 0\n1e3 0\n0 0\n", -1.0, loss, 0},
                        Case{"R, positrons", "0 0\n1e3 0\n0 0\n", +1.0, loss, 0},
                        Case{"L, electrons", "0 0\n0 1e-9\n0 0\n", -1.0, 0, slope},
                        Case{"L, positrons", "0 0\n0 1e-9\n0 0\n", +1.0, 0, slope},
                        Case{"R and L", "0 0\n1e3 1e-9\n0 0\n", -1.0, loss, slope}}) {
    fixture("MONOPOLE_METHOD_F", "rl.wak", c.table, c.q_total);
    wakefield.wk_smooth(1) = 1.0;
    wakefield.wk_n_bin(1) = 200;
    const std::vector<double> z = momenta(3), pz0 = momenta(6);
    int i = 0;
    wake_kick(i);
    const double e0 = konstanten.table(1, 1);
    double zm = 0, mean = 0, corr = 0;
    const double n = input.n_part;
    for (int k = 0; k < input.n_part; ++k) zm += z[static_cast<std::size_t>(k)] / n;
    for (int k = 0; k < input.n_part; ++k) {
      const double de = (vector.pvec(6, k) - pz0[static_cast<std::size_t>(k)]) * e0;  // c dp [eV]
      mean += de / n;
      corr += (z[static_cast<std::size_t>(k)] - zm) * de / n;
    }
    // 1 % of the larger closed form; a term that is absent must stay below it.
    EXPECT_NEAR(mean, c.mean, 0.01 * std::abs(loss)) << c.what;
    EXPECT_NEAR(corr, c.corr, 0.01 * std::abs(slope)) << c.what;
  }
}

// A resonator wake 2k cos(omega s / c) in a table of 2000 rows: the bunch's
// mean loss k |Q| exp(-(omega sigma / c)^2).
TEST(MonopoleWake, ResonatorTable) {
  const double k = 1e12, omega = 2 * M_PI * 30e9;
  std::ostringstream t;
  t.precision(17);
  t << "2000 0\n0 0\n0 0\n";
  for (int r = 0; r < 2000; ++r) {
    const double s = r * 10e-3 / 1999;
    t << s << ' ' << 2 * k * std::cos(omega * s / c_light) << '\n';
  }
  fixture("MONOPOLE_METHOD_F", "cos.wak", t.str());
  const Potential p = kick_potential();
  const double u = omega * 1e-3 / c_light;
  EXPECT_NEAR(p.mean, k * 1e-9 * std::exp(-u * u), 673.46 * 2e-3);
}

// The lumped terms and the tables alone, checked against the model formulas
// on the grid: only R gives -R c lambda at the particles.
TEST(MonopoleWake, ShortAndFullShapesOfOneTableHaveOppositeSigns) {
  fixture("MONOPOLE_METHOD_P", "s.wak", "2 0\n0 1e12\n0.5 3e12\n");
  const Potential a = kick_potential();
  fixture("MONOPOLE_METHOD_F", "f.wak", "2 0\n0 0\n0 0\n0 1e12\n0.5 3e12\n");
  const Potential b = kick_potential();
  for (std::size_t j = 0; j < a.w.size(); ++j) ASSERT_NEAR(a.w[j], -b.w[j], 1e-9 * std::abs(a.w[j]) + 1e-12);
}

// The wake's frame: a bunch along x kicked by a wake whose axis is x gets in
// px what the same bunch along z gets in pz from a wake along z.
TEST(WakeKick, FrameAlongXKicksPx) {
  fixture("MONOPOLE_METHOD_F", "c.wak", "0 0\n0 0\n1e-12 0\n");
  const std::vector<double> zs = momenta(3);
  const Potential along_z = kick_potential();
  fixture("MONOPOLE_METHOD_F", "c.wak", "0 0\n0 0\n1e-12 0\n");
  for (int k = 0; k < input.n_part; ++k) {
    vector.pvec(1, k) = zs[static_cast<std::size_t>(k)] + 0.25;
    vector.pvec(3, k) = 0.7;
  }
  wakefield.wk_x(1) = 0.25;
  wakefield.wk_ex(1) = 2;  // any length
  wakefield.wk_ez(1) = 0;
  wakefield.wk_hx(1) = 1;  // the part along E goes
  wakefield.wk_hz(1) = 1;
  const std::vector<double> pz0 = momenta(6);
  int i = 0;
  wake_kick(i);
  const double e0 = konstanten.table(1, 1);
  for (int k = 0; k < input.n_part; ++k) {
    // Equal up to the rounding of the shifted positions.
    ASSERT_NEAR(-vector.pvec(4, k) * e0, along_z.w[static_cast<std::size_t>(k)], 1e-3) << k;
    ASSERT_NEAR(vector.pvec(6, k), pz0[static_cast<std::size_t>(k)], 1e-12);
  }
}

// Electrons and positrons both lose energy to a capacitance; a particle of
// zero charge is kicked as a positive one.
TEST(WakeKick, SignOfTheKickFollowsTheCharge) {
  fixture("MONOPOLE_METHOD_F", "c.wak", "0 0\n0 0\n1e-12 0\n");
  vector.pvec(8, 9000) = 0;  // at the position of column 9001
  vector.pvec(3, 9000) = vector.pvec(3, 9001);
  const std::vector<double> pz0 = momenta(6);
  int i = 0;
  wake_kick(i);
  const std::vector<double> electrons = momenta(6);
  EXPECT_LT(electrons[9001], pz0[9001]);
  EXPECT_NEAR(electrons[9000] - pz0[9000], -(electrons[9001] - pz0[9001]), 1e-12);

  fixture("MONOPOLE_METHOD_F", "c.wak", "0 0\n0 0\n1e-12 0\n", +1.0);
  vector.pvec(8, 9000) = 0;
  vector.pvec(3, 9000) = vector.pvec(3, 9001);
  wake_kick(i);
  const std::vector<double> positrons = momenta(6);
  for (int k : {0, 5000, 10000, 19999})
    EXPECT_NEAR(positrons[static_cast<std::size_t>(k)], electrons[static_cast<std::size_t>(k)] , 1e-6 * std::abs(electrons[k] - pz0[k]) + 1e-13) << k;
}

// "MONOPOLE_METHOD_CSR" turns the kick along each momentum: directions stay,
// the magnitude changes by the kick's length.
TEST(WakeKick, CsrTypeKeepsTheDirections) {
  fixture("MONOPOLE_METHOD_CSR", "c.wak", "0 0\n0 0\n1e-12 0\n");
  for (int k = 0; k < input.n_part; ++k) vector.pvec(4, k) = 10.0 * (k % 3 - 1);
  vector.pvec(4, 7) = vector.pvec(5, 7) = vector.pvec(6, 7) = 0;  // at rest: not kicked
  const std::vector<double> px0 = momenta(4), pz0 = momenta(6);
  int i = 0;
  wake_kick(i);
  for (int k = 0; k < input.n_part; ++k) {
    const double px = vector.pvec(4, k), pz = vector.pvec(6, k);
    const double a = px0[static_cast<std::size_t>(k)], b = pz0[static_cast<std::size_t>(k)];
    ASSERT_NEAR(px * b - pz * a, 0.0, 1e-12 * (a * a + b * b)) << k;
    ASSERT_LT(px * px + pz * pz, a * a + b * b + 1e-12) << k;  // electrons lose energy
  }
  EXPECT_EQ(vector.pvec(6, 7), 0.0);
  EXPECT_EQ(vector.pvec(9, 7), std::sqrt(1 + 100.0 * 100.0));
}

// Passive particles take part and are kicked; lost or waiting ones neither.
TEST(WakeKick, NegativeStatusIsNotKicked) {
  fixture("MONOPOLE_METHOD_F", "c.wak", "0 0\n0 0\n1e-12 0\n");
  vector.ivec(3, 100) = 0;
  vector.ivec(3, 101) = 1;
  vector.ivec(3, 12000) = -1;
  const std::vector<double> pz0 = momenta(6);
  int i = 0;
  wake_kick(i);
  EXPECT_LT(vector.pvec(6, 100), pz0[100]);
  EXPECT_LT(vector.pvec(6, 101), pz0[101]);
  EXPECT_EQ(vector.pvec(6, 12000), pz0[12000]);
}

// Every wake recorded at the checkpoint acts, by increasing number.
TEST(WakeKick, TwoWakesAtOnePositionSum) {
  fixture("MONOPOLE_METHOD_F", "c.wak", "0 0\n0 0\n1e-12 0\n");
  const Potential one = kick_potential();
  fixture("MONOPOLE_METHOD_F", "c.wak", "0 0\n0 0\n1e-12 0\n");
  testing::one_wake(2, "monopole_method_f", wakefield.wk_filename(1).substr(0, wakefield.wk_filename(1).find(' ')));
  wakefield.wk_n_bin(2) = 100;
  wakefield.wk_sub(2) = 1;
  wakefield.wk_ip_method(2) = 2;
  wakefield.wk_smooth(2) = 0.5;
  const Potential two = kick_potential(2);
  for (std::size_t j = 0; j < one.w.size(); ++j) ASSERT_NEAR(two.w[j], 2 * one.w[j], 1e-12 * 1000 + 1e-9) << j;
}

TEST(WakeKick, StopsAndSkips) {
  struct Case {
    std::string type, message;
    bool stops;
  };
  for (const Case& c : {Case{" MONOPOLE_METHOD_F", "This wake type does not exist!", true}}) {
    fixture(c.type, "c.wak", "0 0\n0 0\n1e-12 0\n");
    int i = 0;
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(wake_kick(i), ProgramStop) << c.type;
    EXPECT_NE(::testing::internal::GetCapturedStdout().find(c.message), std::string::npos) << c.type;
  }
  // Kicks that cannot be formed: a warning, counted, and the bunch unchanged.
  struct Skip {
    const char* why;
    void (*spoil)();
  };
  for (const Skip& s : {Skip{"fewer than 2 particles", [] {
                               for (int k = 1; k < input.n_part; ++k) vector.ivec(3, k) = -1;
                             }},
                        Skip{"all particles at one position", [] {
                               for (int k = 0; k < input.n_part; ++k) vector.pvec(3, k) = 0.1;
                             }},
                        Skip{"no charge", [] {
                               for (int k = 0; k < input.n_part; ++k) vector.pvec(8, k) = 0;
                             }},
                        Skip{"charges of both signs", [] { vector.pvec(8, 3) = 1; }}}) {
    fixture("MONOPOLE_METHOD_F", "c.wak", "0 0\n0 0\n1e-12 0\n");
    s.spoil();
    const std::vector<double> pz0 = momenta(6);
    int i = 0;
    ::testing::internal::CaptureStdout();
    wake_kick(i);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("WARNING: wake 1 gives no kick: "), std::string::npos) << out;
    EXPECT_NE(out.find(s.why), std::string::npos) << out;
    EXPECT_EQ(input.n_warn, 1);
    EXPECT_EQ(momenta(6), pz0);
  }
}

// A checkpoint with no wake recorded at it: reported, nothing kicked.
TEST(WakeKick, NoWakeFound) {
  fixture("MONOPOLE_METHOD_F", "c.wak", "0 0\n0 0\n1e-12 0\n");
  zdump.z_check = 0.3;
  int i = -1;
  ::testing::internal::CaptureStdout();
  wake_kick(i);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("Error: No wake found"), std::string::npos);
  EXPECT_EQ(i, 0);
}

// A wake merged into a nearby emittance checkpoint acts at that checkpoint.
TEST(WakeKick, WakeBesideAnEmittancePointActs) {
  fixture("MONOPOLE_METHOD_F", "c.wak", "0 0\n0 0\n1e-12 0\n");
  contrl.emits = true;
  zdump.zstart = 0;
  zdump.zstop = 1;
  zdump.n_check = 10;
  wakefield.wk_z(1) = 0.50005;
  build_checkpoint_table();
  EXPECT_EQ(wakefield.wk_check_z(1), 0.5);
  zdump.z_check = 0.5;
  const Potential p = kick_potential();
  EXPECT_NEAR(p.mean, 500.0, 0.05);
}

}  // namespace
}  // namespace vorix
