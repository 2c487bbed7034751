// The particle store: moment sums, crossover marks, local-plane values and
// the stack cleaning with its lost-particle table.
#include "vorix/core/stop.h"
#include "vorix/core/store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../run/particle_fixture.h"
#include "vorix/core/c_aperture.h"
#include "vorix/core/emitt.h"
#include "vorix/core/fnames.h"
#include "vorix/core/units.h"
#include "vorix/core/zdump.h"
#include "vorix/core/filenames.h"

namespace vorix {
namespace {

using testing::make_store;
using testing::set_particle;

struct P {
  double x, y, z, px, py, pz, q;
  int status;
};

// A small bunch: active (5, 2, 3, 4), passive (1, 0), waiting and lost.
const std::vector<P> bunch_of_ten = {
    {1e-3, -2e-3, 0.100, 0.01, -0.02, 10.0, -1e-3, 5},
    {-1e-3, 1e-3, 0.101, -0.03, 0.01, 10.5, -2e-3, 5},
    {2e-3, 0.5e-3, 0.099, 0.02, 0.00, 9.5, -1e-3, 2},
    {0.5e-3, 3e-3, 0.1015, 0.00, 0.03, 10.2, -3e-3, 3},
    {-2e-3, -1e-3, 0.0985, 0.01, 0.01, 9.8, -1e-3, 4},
    {9e-3, 9e-3, 0.500, 1.00, 1.00, 1.0, -5e-3, 1},
    {-9e-3, 9e-3, 0.600, 1.00, 1.00, 1.0, -5e-3, 0},
    {0.0, 0.0, 0.000, 0.00, 0.00, 0.0, -5e-3, -1},
    {7e-3, 7e-3, 0.300, 0.50, 0.50, 5.0, -5e-3, -15},
    {3e-3, -3e-3, 0.1005, 0.02, 0.02, 10.1, -2e-3, 5},
};

void store_all(const std::vector<P>& ps, double dt = 1.0) {
  for (size_t k = 0; k < ps.size(); ++k) {
    const P& p = ps[k];
    set_particle(static_cast<int>(k), p.status, p.x, p.y, p.z, p.px, p.py, p.pz, p.q);
    put_data(static_cast<int>(k), vector.yvec, vector.iyvec, dt);
  }
}

TEST(PutData, MomentSumsMatchADirectComputation) {
  make_store(10);
  summing.x_ofs = 1e-4;
  summing.y_ofs = -2e-4;
  summing.z_ofs = 0.1;
  store_all(bunch_of_ten);
  summing_combine();  // the chunk sums become the bunch's

  // Direct: weights |q| of the particles with status 2 and above.
  double w = 0, q = 0, sx = 0, sxx = 0, sy = 0, syy = 0, sz = 0, szz = 0, spx = 0, spy = 0, spz = 0;
  double zl = 1e9, zh = -1e9;
  int n = 0;
  for (const P& p : bunch_of_ten) {
    if (p.status < 2) continue;
    const double a = std::abs(p.q);
    w += a;
    q += p.q;
    sx += a * (p.x - 1e-4);
    sxx += a * (p.x - 1e-4) * (p.x - 1e-4);
    sy += a * (p.y + 2e-4);
    syy += a * (p.y + 2e-4) * (p.y + 2e-4);
    sz += a * (p.z - 0.1);
    szz += a * (p.z - 0.1) * (p.z - 0.1);
    spx += a * p.px;
    spy += a * p.py;
    spz += a * p.pz;
    zl = std::min(zl, p.z);
    zh = std::max(zh, p.z);
    ++n;
  }
  const auto& s = summing;
  EXPECT_EQ(s.n_sum, 6);
  EXPECT_EQ(s.n_sum, n);
  const double tol = 1e-15;
  EXPECT_NEAR(s.sum_w, w, tol);
  EXPECT_NEAR(s.sum_q, q, tol);
  EXPECT_LT(s.sum_q, 0.0);
  EXPECT_NEAR(s.sum_x, sx, tol);
  EXPECT_NEAR(s.sum_xx, sxx, tol);
  EXPECT_NEAR(s.sum_y, sy, tol);
  EXPECT_NEAR(s.sum_yy, syy, tol);
  EXPECT_NEAR(s.sum_z, sz, tol);
  EXPECT_NEAR(s.sum_zz, szz, tol);
  EXPECT_NEAR(s.sum_px, spx, 1e-13);
  EXPECT_NEAR(s.sum_py, spy, 1e-13);
  EXPECT_NEAR(s.sum_pz, spz, 1e-12);
  EXPECT_EQ(s.z_low, zl);
  EXPECT_EQ(s.z_high, zh);

  // The mean and rms size that the beam monitor derives from the sums.
  const double mean_x = sx / w + 1e-4;
  double var = 0;
  for (const P& p : bunch_of_ten)
    if (p.status >= 2) var += std::abs(p.q) * (p.x - mean_x) * (p.x - mean_x);
  EXPECT_NEAR(s.sum_xx / s.sum_w - (s.sum_x / s.sum_w) * (s.sum_x / s.sum_w), var / w, 1e-15);
}

TEST(PutData, StoresTheColumnButNeverRowsOneAndTwo) {
  make_store(3, /*larmor=*/true);
  vector.ivec(1, 2) = 2;
  vector.ivec(2, 2) = 3;
  set_particle(99, 5, 1, 2, 3, 4, 5, 6, -0.5);
  vector.yvec(7) = 7;
  vector.yvec(10) = 0.25;
  vector.iyvec(2) = 1;  // the caller's species is ignored
  vector.iyvec(4) = 11;
  vector.iyvec(5) = 12;
  put_data(2, vector.yvec, vector.iyvec, 1.0);
  const double expect[10] = {1, 2, 3, 4, 5, 6, 7, -0.5, std::sqrt(1.0 + 16 + 25 + 36), 0.25};
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(vector.pvec(i, 2), expect[i - 1]) << "row " << i;
  EXPECT_EQ(vector.ivec(1, 2), 2);
  EXPECT_EQ(vector.ivec(2, 2), 3);
  EXPECT_EQ(vector.ivec(3, 2), 5);
  EXPECT_EQ(vector.ivec(4, 2), 11);
  EXPECT_EQ(vector.ivec(5, 2), 12);

  // get_data gives the column back with its own number and species.
  vector.yvec.fill(0);
  vector.iyvec.fill(0);
  get_data(2, vector.yvec, vector.iyvec, true);
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(vector.yvec(i), expect[i - 1]);
  EXPECT_EQ(vector.iyvec(1), 2);
  EXPECT_EQ(vector.iyvec(2), 3);
  EXPECT_EQ(vector.iyvec(5), 12);
}

TEST(PutData, LostParticleAsksForCleaningOnlyWithCleanStack) {
  make_store(2);
  set_particle(0, -15, 0, 0, 0, 0, 0, 1);
  put_data(0, vector.yvec, vector.iyvec, 1.0);
  EXPECT_FALSE(contrl.l_clean);
  contrl.lclean_stack = true;
  set_particle(1, -11, 0, 0, 0, 0, 0, 1);  // not lost yet
  put_data(1, vector.yvec, vector.iyvec, 1.0);
  EXPECT_FALSE(contrl.l_clean);
  set_particle(1, -12, 0, 0, 0, 0, 0, 1);
  put_data(1, vector.yvec, vector.iyvec, 1.0);
  EXPECT_TRUE(contrl.l_clean);
}

// ---------------------------------------------------------------- crossover

struct CrossCase {
  const char* what;
  int status;
  double x0, y0;  // position recorded before "CROSS_START"
  double x1, y1;  // position stored inside the crossover interval
  int status_after;
};

// The case by its name in test listings.
void PrintTo(const CrossCase& c, std::ostream* os) { *os << c.what; }

class Crossover : public ::testing::TestWithParam<CrossCase> {};

TEST_P(Crossover, MarksOnlyActiveParticlesInTheOppositeQuadrant) {
  const CrossCase& c = GetParam();
  make_store(1, false, false, /*cross=*/true);
  crossover.lcross.fill(false);
  input.cross_start = 1.0;
  input.cross_end = 2.0;
  emitt.xmean(0) = 1e-3;
  emitt.ymean(0) = -1e-3;
  emitt.zmean(0) = 0.5;  // before the interval: the quadrants are recorded
  set_particle(0, c.status, c.x0, c.y0, 0.5, 0, 0, 1);
  put_data(0, vector.yvec, vector.iyvec, 1.0);
  emitt.zmean(0) = 1.5;  // inside the interval: crossings are detected
  set_particle(0, c.status, c.x1, c.y1, 1.5, 0, 0, 1);
  put_data(0, vector.yvec, vector.iyvec, 1.0);
  EXPECT_EQ(vector.ivec(3, 0), c.status_after);
  EXPECT_EQ(vector.iyvec(3), c.status_after);
  EXPECT_EQ(static_cast<bool>(crossover.lcross(0)), c.status_after == 4);
  // A crossing particle is summed with its new status, a passive one is not.
  EXPECT_EQ(summing.n_sum, (c.status >= 2 ? 1 : 0) + (c.status_after >= 2 ? 1 : 0));
}

// Centre (1e-3, -1e-3).  Quadrant 1: x >= 1e-3, y < -1e-3; 2: x >= 1e-3,
// y >= -1e-3; 3: x < 1e-3, y < -1e-3; 4: x < 1e-3, y >= -1e-3.
INSTANTIATE_TEST_SUITE_P(
    Cases, Crossover,
    ::testing::Values(
        CrossCase{"q1_to_q4", 5, 2e-3, -2e-3, 0.0, 0.0, 4},
        CrossCase{"q2_to_q3", 2, 2e-3, 0.0, 0.0, -2e-3, 4},
        CrossCase{"q3_to_q2", 3, 0.0, -2e-3, 2e-3, 0.0, 4},
        CrossCase{"q4_to_q1", 5, 0.0, 0.0, 2e-3, -2e-3, 4},
        CrossCase{"same_quadrant", 5, 2e-3, -2e-3, 3e-3, -3e-3, 5},
        CrossCase{"neighbour_quadrant", 5, 2e-3, -2e-3, 2e-3, 0.0, 5},
        // On the centre line x = xmean: recorded in 1 or 2, and the strict
        // test does not count it while it stays on the line.
        CrossCase{"on_centre_line", 5, 1e-3, -2e-3, 1e-3, 0.0, 5},
        // Quadrant 2 to 4 is no crossing, but in the turned frame (u, v) it
        // goes from 1 to 4.
        CrossCase{"turned_frame", 5, 3e-3, 0.0, 0.0, 1e-3, 4},
        CrossCase{"passive_not_marked", 1, 2e-3, -2e-3, 0.0, 0.0, 1},
        CrossCase{"lost_not_marked", -15, 2e-3, -2e-3, 0.0, 0.0, -15},
        CrossCase{"waiting_not_marked", -1, 2e-3, -2e-3, 0.0, 0.0, -1}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(Crossover, EndsAtCrossEndAndNeverWithoutAnInterval) {
  make_store(1, false, false, true);
  crossover.lcross.fill(false);
  input.cross_start = 1.0;
  input.cross_end = 2.0;
  emitt.zmean(0) = 0.5;
  set_particle(0, 5, 1e-3, -1e-3, 0.5, 0, 0, 1);
  put_data(0, vector.yvec, vector.iyvec, 1.0);
  emitt.zmean(0) = 2.0;  // this call still tests, later ones do nothing
  set_particle(0, 5, -1e-3, 1e-3, 2.0, 0, 0, 1);
  put_data(0, vector.yvec, vector.iyvec, 1.0);
  EXPECT_EQ(vector.ivec(3, 0), 4);
  EXPECT_FALSE(contrl.l_cross);
}

// ---------------------------------------------------------------- local plane

TEST(LocalPlane, ValuesInterpolatedOntoThePlaneAndReadBackOnce) {
  make_store(2, false, /*local_emit=*/true);
  zdump.z_check = 1.0;
  vector.t_run = 10.0;
  // Stored before the step at z = 0.9, moved to z = 1.3 by a step of 2 ns.
  set_particle(1, 5, 1e-3, 0, 0.9, 0.1, 0.0, 2.0, -4e-3);
  put_data(1, vector.yvec, vector.iyvec, 2.0);
  EXPECT_EQ(vector.ivec(6, 1), 0);
  contrl.l_loc_all = true;
  set_particle(1, 5, 5e-3, 0, 1.3, 0.3, 0.0, 2.4, -4e-3);
  put_data(1, vector.yvec, vector.iyvec, 2.0);
  EXPECT_TRUE(contrl.l_loc_all);
  EXPECT_EQ(vector.ivec(6, 1), 1);
  const double g = 0.25;
  EXPECT_NEAR(vector.pvec_loc(1, 1), 2e-3, 1e-15);
  EXPECT_NEAR(vector.pvec_loc(3, 1), 1.0, 1e-15);
  EXPECT_NEAR(vector.pvec_loc(4, 1), 0.15, 1e-15);
  EXPECT_NEAR(vector.pvec_loc(6, 1), 2.1, 1e-15);
  EXPECT_NEAR(vector.pvec_loc(7, 1), 10.0 + g * 2.0, 1e-15);
  EXPECT_NEAR(vector.pvec_loc(8, 1), std::sqrt(1 + 0.15 * 0.15 + 2.1 * 2.1), 1e-15);

  // The emittance monitor reads the plane values with the stored charge,
  // which resets the flag, so the particle is looked for again next plane.
  get_data(1, vector.yvec, vector.iyvec, false);
  EXPECT_NEAR(vector.yvec(3), 1.0, 1e-15);
  EXPECT_EQ(vector.yvec(8), -4e-3);
  EXPECT_NEAR(vector.yvec(9), std::sqrt(1 + 0.15 * 0.15 + 2.1 * 2.1), 1e-15);
  EXPECT_EQ(vector.ivec(6, 1), 0);
  get_data(1, vector.yvec, vector.iyvec, false);
  EXPECT_EQ(vector.iyvec(6), 0);
}

TEST(LocalPlane, ActiveParticleNotAcrossClearsTheAllAcrossFlag) {
  make_store(1, false, true);
  zdump.z_check = 1.0;
  contrl.l_loc_all = true;
  set_particle(0, 1, 0, 0, 0.5, 0, 0, 1);  // passive: does not count
  put_data(0, vector.yvec, vector.iyvec, 1.0);
  EXPECT_TRUE(contrl.l_loc_all);
  set_particle(0, 5, 0, 0, 0.6, 0, 0, 1);
  put_data(0, vector.yvec, vector.iyvec, 1.0);
  EXPECT_FALSE(contrl.l_loc_all);
}

TEST(LocalPlane, PointOnATiltedScreenLiesOnTheScreen) {
  make_store(1, false, true);
  const int i = 3;
  zdump.i_check_screen = i;
  zdump.scr_xrot(i) = 0.5;
  zdump.scr_yrot(i) = -0.2;
  zdump.z_check = 1.0;
  // A particle moving mostly sideways: the screen's left side changes by
  // much more than z does over the step.
  set_particle(0, 5, -0.1, 0.05, 0.95, 0.0, 0.0, 1.0);
  put_data(0, vector.yvec, vector.iyvec, 1.0);
  set_particle(0, 5, 0.3, 0.0, 0.98, 0.0, 0.0, 1.0);
  put_data(0, vector.yvec, vector.iyvec, 1.0);
  ASSERT_EQ(vector.ivec(6, 0), 1);
  const auto& l = vector.pvec_loc;
  EXPECT_NEAR(0.5 * l(1, 0) - 0.2 * l(2, 0) + l(3, 0), 1.0, 1e-14);
  // Between the two stored positions.
  EXPECT_GT(l(1, 0), -0.1);
  EXPECT_LT(l(1, 0), 0.3);
}

TEST(LocalPlane, ParticleThatDidNotMoveKeepsItsValues) {
  // Already beyond the plane and standing still: no 0/0 fraction.
  make_store(1, false, true);
  zdump.z_check = 1.0;
  set_particle(0, 1, 0, 0, 1.2, 0, 0, 0);
  put_data(0, vector.yvec, vector.iyvec, 1.0);
  vector.ivec(6, 0) = 0;
  vector.iyvec(6) = 0;
  put_data(0, vector.yvec, vector.iyvec, 1.0);
  EXPECT_EQ(vector.pvec_loc(3, 0), 1.2);
  EXPECT_EQ(vector.pvec_loc(8, 0), 1.0);
}

// ---------------------------------------------------------------- clean_stack

std::string read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(CleanStack, DropsLostParticlesAndMovesTheirNeighboursWithCompanions) {
  make_store(6, false, /*local_emit=*/true, /*cross=*/true);
  contrl.l_secondary = true;
  alloc(22);
  const int status[6] = {5, -15, 3, -17, -30, 2};
  for (int k = 0; k < 6; ++k) {
    for (int r = 1; r <= 9; ++r) vector.pvec(r, k) = 10 * k + r;
    for (int r = 1; r <= 8; ++r) vector.pvec_loc(r, k) = 100 * k + r;
    vector.ivec(1, k) = 5 - k;  // an emission order
    vector.ivec(2, k) = 1;
    vector.ivec(3, k) = status[k];
    vector.ivec(4, k) = k;
    vector.ivec(6, k) = k % 2;
    crossover.lcross(k) = k == 5;
    crossover.quadrant(k) = 1 + k % 4;
    crossover.quadrant2(k) = 4 - k % 4;
    c_aperture.start_status(k) = 20 + k;
  }
  input.n_part = 6;
  input.n_probe = 3;  // 3, -17 and one more elsewhere
  emitt.n_cleaned = 2;
  c_aperture.max_secondary = 100;
  fnames.fmt_part = "(1P,8E12.4,2I4)";
  fnames.fmt_part.resize(20, ' ');
  const std::string name = ::testing::TempDir() + "store_test.Lost_Part.001";
  ASSERT_TRUE(open_unit(32, name, "w"));

  clean_stack();
  close_unit(32);

  EXPECT_EQ(input.n_part, 3);
  EXPECT_EQ(emitt.n_cleaned, 5);
  EXPECT_EQ(input.n_probe, 2);  // -17 was a probe; -15 and -30 are not
  const int kept[3] = {0, 2, 5};
  for (int m = 0; m < 3; ++m) {
    const int k = kept[m];
    EXPECT_EQ(vector.ivec(1, m), m);
    EXPECT_EQ(vector.ivec(3, m), status[k]);
    EXPECT_EQ(vector.ivec(4, m), k);
    EXPECT_EQ(vector.ivec(6, m), k % 2);
    for (int r = 1; r <= 9; ++r) EXPECT_EQ(vector.pvec(r, m), 10 * k + r);
    for (int r = 1; r <= 8; ++r) EXPECT_EQ(vector.pvec_loc(r, m), 100 * k + r);
    EXPECT_EQ(static_cast<bool>(crossover.lcross(m)), k == 5);
    EXPECT_EQ(crossover.quadrant(m), 1 + k % 4);
    EXPECT_EQ(crossover.quadrant2(m), 4 - k % 4);
    EXPECT_EQ(c_aperture.start_status(m), 20 + k);
  }
  EXPECT_FALSE(contrl.l_quit);

  // One row per dropped particle in the order of the walk, values as stored.
  std::istringstream rows(read_file(name));
  const int lost[3] = {1, 3, 4};
  for (int k : lost) {
    double v[8];
    int species = 0, st = 0;
    for (double& x : v) rows >> x;
    rows >> species >> st;
    ASSERT_TRUE(rows);
    for (int r = 1; r <= 8; ++r) EXPECT_DOUBLE_EQ(v[r - 1], 10 * k + r);
    EXPECT_EQ(species, 1);
    EXPECT_EQ(st, status[k]);
  }
  std::string more;
  EXPECT_FALSE(rows >> more);
  std::remove(name.c_str());
}

TEST(CleanStack, BinaryRecordsHoldEightRealsAndTwoIntegers) {
  make_store(2);
  contrl.binary = true;
  for (int r = 1; r <= 9; ++r) vector.pvec(r, 1) = 0.5 * r;
  vector.ivec(2, 1) = 2;
  vector.ivec(3, 1) = -89;
  vector.ivec(3, 0) = 5;
  input.n_part = 2;
  c_aperture.max_secondary = 100;
  const std::string name = ::testing::TempDir() + "store_test_bin.Lost_Part.001";
  ASSERT_TRUE(open_unit(32, name, "wb"));
  clean_stack();
  close_unit(32);
  const std::string bytes = read_file(name);
  ASSERT_EQ(bytes.size(), 4u + 72u + 4u);
  std::int32_t head, tail;
  std::memcpy(&head, bytes.data(), 4);
  std::memcpy(&tail, bytes.data() + 76, 4);
  EXPECT_EQ(head, 72);
  EXPECT_EQ(tail, 72);
  double r[8];
  std::int32_t i[2];
  std::memcpy(r, bytes.data() + 4, 64);
  std::memcpy(i, bytes.data() + 68, 8);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(r[k], 0.5 * (k + 1));
  EXPECT_EQ(i[0], 2);
  EXPECT_EQ(i[1], -89);
  std::remove(name.c_str());
}

TEST(CleanStack, FailingTableWriteStopsTheRun) {
  make_store(2);
  vector.ivec(3, 0) = 5;
  vector.ivec(3, 1) = -15;
  input.n_part = 2;
  c_aperture.max_secondary = 100;
  fnames.fmt_part = "(1P,8E12.4,2I4)";
  filenames.lost_part_file = "gun.Lost_Part.001";
  ASSERT_TRUE(open_unit(32, "/dev/full", "w"));
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(clean_stack(), ProgramStop);
  const std::string out = ::testing::internal::GetCapturedStdout();
  close_unit(32);
  EXPECT_EQ(out, "\n          Error writing lost particle data\n          gun.Lost_Part.001\n          Program stops\n\n");
}

TEST(CleanStack, NothingLostOnlyRenumbers) {
  make_store(3);
  for (int k = 0; k < 3; ++k) {
    vector.ivec(1, k) = 2 - k;
    vector.ivec(3, k) = 5;
    vector.pvec(3, k) = k;
  }
  input.n_part = 3;
  c_aperture.max_secondary = 100;
  clean_stack();
  EXPECT_EQ(input.n_part, 3);
  EXPECT_EQ(emitt.n_cleaned, 0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(vector.ivec(1, k), k);
    EXPECT_EQ(vector.pvec(3, k), k);
  }
}

TEST(CleanStack, FullStoreStopsEmissionAndAsksToQuit) {
  make_store(3);
  for (int k = 0; k < 3; ++k) vector.ivec(3, k) = 5;
  input.n_part = 3;
  c_aperture.max_secondary = 3;
  c_aperture.se_switch(1) = c_aperture.se_switch(500) = true;
  ::testing::internal::CaptureStdout();
  clean_stack();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(contrl.l_quit);
  EXPECT_FALSE(c_aperture.se_switch(1));
  EXPECT_FALSE(c_aperture.se_switch(500));
  EXPECT_EQ(input.n_part, 3);
  // Five list-directed lines: the list-directed blank, then each text with
  // its own leading blank.
  EXPECT_EQ(out,
            "  Too many Particles on Stack\n"
            "  Maximum number of Particles is:           3\n"
            "  Reduce secondary emission yield, or\n"
            "  increase parameter Max_Secondary and restart\n"
            "  Program stops\n");
}

}  // namespace
}  // namespace vorix
