// The block push against the push of one particle at a time: the same bunch
// tracked both ways must leave the same store, work record, moment sums and
// counters, bit for bit, on every instruction set this processor has.
#include "vorix/run/push_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "particle_fixture.h"
#include "vorix/core/bunch.h"
#include "vorix/core/c_aperture.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/spch3d.h"
#include "vorix/core/zdump.h"
#include "vorix/deck/alloc.h"
#include "vorix/diag/emittance.h"
#include "vorix/fields/cavity.h"
#include "vorix/walls/aperture.h"
#include "vorix/run/bunch_loop.h"
#include "vorix/run/force.h"
#include "vorix/spch/setup_field.h"
#include "vorix/spch/space_charge.h"
#include "vorix/core/store.h"

namespace vorix {
namespace {

// 37 particles (two full blocks and a short one) spread in position,
// angle and momentum; every fifth a positron, so that the blocks mix
// species.  Columns from `waiting` on wait at the cathode (status -1) with
// emission times spread over the first steps; the store has room for
// `room` more particles.
void bunch_of(int n, int waiting = 1 << 30, bool larmor = false, int room = 0) {
  testing::make_store(n + room, larmor);
  input.n_part = n;
  for (int k = 0; k < n; ++k) {
    const double a = 0.37 * k;
    const bool waits = k >= waiting;
    testing::set_particle(k, waits ? -1 : 5, 1.5e-3 * std::cos(a), 1.2e-3 * std::sin(2 * a),
                          waits ? 0.0 : 2e-4 * std::sin(3 * a), waits ? 0.0 : 0.03 * std::sin(a),
                          waits ? 0.0 : -0.02 * std::cos(5 * a), waits ? 0.0 : 3.0 * (1 + 0.2 * std::cos(2 * a)));
    if (k % 5 == 4) vector.iyvec(2) = 2;
    if (waits) vector.yvec(7) = -2.5e-3 * (k - waiting + 1) / (n - waiting);
    vector.ivec(1, k) = k;
    vector.ivec(2, k) = vector.iyvec(2);
    put_data(k, vector.yvec, vector.iyvec, 1.0);
  }
  beam_monitor();
  input.h_max = 1e-3;
  input.max_step = 100000;
  input.z_min = -1e15;
  zdump.n_check = 2;
  zdump.z_dump(1) = 0.01;
  zdump.z_dump(2) = zdump.zstop = 0.02;
  zdump.dump_kind(1) = zdump.dump_kind(2) = 1.0;
  zdump.dump_tol = 1e-4;
  zdump.name_scale = 100;
}

// A standing-wave cavity of 1.3 GHz around the cathode and the bunch, its
// axis field cos(30 z) from a table: fields that depend on every coordinate
// and on time.  At 270 deg its Ez, -20 MV/m at t = 0, pulls electrons off
// the cathode.
void rf_cavity() {
  testing::table_cavity(1, -0.05, 0.05, 200, [](double z) { return std::cos(30 * z); }, 1.3, 20.0, 270.0);
  testing::set_up_elements();
}

void uniform_field() {
  test_field.on = true;
  test_field.ex = 3e5;
  test_field.ez = -1e7;
  test_field.cbx = 0.02 * 299792458.0;
  test_field.cbz = 0.1 * 299792458.0;
}

// A screen at x = 1 mm: about a third of the bunch is lost on it.
void screen() {
  ::testing::internal::CaptureStdout();
  testing::x_screen(1e-3);
  ::testing::internal::GetCapturedStdout();
  contrl.lapert = true;
}

// A uniform cylindrical space-charge field about stage centres off the
// bunch axis, so that every particle has its own radial direction.
void space_charge() {
  contrl.l_spch_on = contrl.lspch = true;
  for (int st = 1; st <= 4; ++st) {
    rel_dist.step_dist(1, st) = 2e-4;
    rel_dist.step_dist(2, st) = -1e-4 * st;
    rel_dist.step_dist(3, st) = 1e-5 * st;
  }
  spch_test_field.on = true;
  spch_test_field.er = 4e5;
  spch_test_field.ez = -2e5;
  spch_test_field.bfi = 3e5;
}

// The 3D grid field: tables of 7^3 nodes (0.4 mm in x, 0.8 in y, 2.5 in z)
// with smooth values, a boost, a sheared grid map and a field matrix, about
// the same stage centres; the grid's edge cuts the bunch in x, so that the
// particles beyond it get no field and their warnings.
void grid_space_charge() {
  space_charge();
  spch_test_field.on = false;
  contrl.lspch = false;
  contrl.lspch3d = true;
  Spch3d& s = spch3d;
  s.nxf = s.nyf = s.nzf = 6;
  alloc(12);
  for (int k = 1; k <= 7; ++k)
    for (int j = 1; j <= 7; ++j)
      for (int i = 1; i <= 7; ++i) {
        s.sc3exg(i, j, k) = 3e5 * std::sin(0.7 * i + 0.3 * j) + 1e4 * k;
        s.sc3eyg(i, j, k) = -2e5 * std::cos(0.5 * j - 0.2 * k) + 2e4 * i;
        s.sc3ezg(i, j, k) = 1e5 * std::sin(0.4 * k + 0.1 * i * j);
      }
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      s.b_mat(i, j) = i == j ? 1.0 + 0.1 * i : 0.02 * (i - j);
      s.g_mat(i, j) = i == j ? (i == 3 ? 400.0 : 2500.0 / i) : 10.0 * (i + 2 * j);
    }
  for (int i = 1; i <= 6; ++i)
    for (int j = 1; j <= 3; ++j) s.field_mat(i, j) = (i == j ? 1.5 : 0.0) + 0.1 * (i - 2 * j);
  s.xgmi = -1.4e-3, s.ygmi = -2.0e-3, s.zgmi = -2.5e-3;
  s.ex_scale = 1.1, s.ey_scale = 0.95, s.ez3_scale = 1.02;
}

// The ring-grid field of the bunch itself on 4 rings and 8 cells, about the
// stage centres of space_charge(): the particles far from the bunch lie
// beyond the last ring or in the guard intervals.
void ring_space_charge() {
  space_charge();
  spch_test_field.on = false;
  grid.nrad = 4;
  grid.nlong_in = 8;
  grid.cell_var = 2;
  alloc(9);
  zdump.z_cathode = -1;
  setup_field();
  ASSERT_FALSE(contrl.l_few_part);
}

struct Case {
  const char* name;
  std::function<void()> set_up;
  bool loop_only = false;  // 20 steps of the particle loop instead of the whole tracking
};

const Case cases[] = {
    {"drift", [] { bunch_of(37); }},
    {"uniform field", [] { bunch_of(37); uniform_field(); }},
    {"uniform field, Larmor angle",
     [] {
       bunch_of(37, 1 << 30, true);
       contrl.lbfield = true;
       uniform_field();
     }},
    {"cavity field",
     [] {
       bunch_of(37);
       rf_cavity();
     }},
    {"losses on a screen and below Z_MIN",
     [] {
       bunch_of(37);
       uniform_field();
       screen();
       input.z_min = 2e-4;
       contrl.landfs = true;
     }},
    {"secondaries from a screen",
     [] {
       bunch_of(37, 1 << 30, false, 300);
       // About two secondary electrons per particle hitting the screen.
       ::testing::internal::CaptureStdout();
       testing::emitting_x_screen(1e-3, 2, 400);
       ::testing::internal::GetCapturedStdout();
       contrl.lapert = true;
     }},
    {"space charge",
     [] {
       bunch_of(37);
       space_charge();
     },
     true},
    {"ring-grid space charge",
     [] {
       bunch_of(37);
       ring_space_charge();
     },
     true},
    {"3D grid space charge",
     [] {
       bunch_of(37);
       grid_space_charge();
     },
     true},
    {"3D grid space charge in a cavity field",
     [] {
       bunch_of(37);
       grid_space_charge();
       rf_cavity();
     },
     true},
    {"emission from the cathode in a cavity field",
     [] {
       bunch_of(37, 20);
       contrl.l_emission = true;
       bunch.t_emit_last = 0;
       rf_cavity();
     }},
    {"probe particles",
     [] {
       bunch_of(37);
       for (int k = 0; k < 37; k += 4) vector.ivec(3, k) = 3;
       input.n_probe = 10;
       contrl.tracks = true;
       uniform_field();
     }},
};

// What the tracking leaves behind, kept as bytes.
struct Result {
  std::vector<double> reals;
  std::vector<int> ints;
  std::string out;
};

template <class T>
void append(std::vector<T>& to, const T* from, std::size_t n) {
  to.insert(to.end(), from, from + n);
}

Result track(const Case& c, LaneIsa isa) {
  c.set_up();
  push_lanes.isa = isa;
  Result r;
  ::testing::internal::CaptureStdout();
  try {
    if (c.loop_only) {
      for (int step = 0; step < 20; ++step) particle_loop(1e-3 * step, 1e-3);
      input.n_step = 20;
    } else {
      trackall();
    }
  } catch (...) {
    std::string out = ::testing::internal::GetCapturedStdout();
    ADD_FAILURE() << c.name << " stopped:\n" << out;
    return r;
  }
  r.out = ::testing::internal::GetCapturedStdout();
  const Vector& v = vector;
  const auto n = static_cast<std::size_t>(input.n_part);
  append(r.reals, &v.pvec(1, 0), n * static_cast<std::size_t>(input.n_real));
  append(r.reals, &v.yvec(1), 10);
  append(r.ints, &v.ivec(1, 0), n * static_cast<std::size_t>(input.n_int));
  append(r.ints, &v.iyvec(1), static_cast<std::size_t>(input.n_int));
  const Summing& m = summing;
  const double sums[] = {m.sum_x, m.sum_xx, m.sum_y, m.sum_yy, m.sum_z, m.sum_zz, m.sum_w, m.sum_q,
                         m.sum_px, m.sum_py, m.sum_pz, m.z_low, m.z_high};
  append(r.reals, sums, std::size(sums));
  const double moments[] = {emitt.zmean(0), emitt.xmean(0), emitt.qsum(0), zdump.e_lost_lf, zdump.e_load_lf,
                            vector.t_run};
  append(r.reals, moments, std::size(moments));
  const int counts[] = {m.n_sum, input.n_part, input.n_step, input.probe_index, static_cast<int>(zdump.n_lost_lf),
                        contrl.l_emission};
  append(r.ints, counts, std::size(counts));
  return r;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}

TEST(PushBlock, BlocksGiveTheResultsOfTheOneParticlePushBitForBit) {
  for (const Case& c : cases) {
    const Result single = track(c, LaneIsa::none);
    ASSERT_GT(input.n_step, 10) << c.name;
    for (const LaneIsa isa : {LaneIsa::sse2, LaneIsa::avx2, LaneIsa::avx512}) {
      if (!lane_isa_available(isa)) continue;
      const Result block = track(c, isa);
      EXPECT_TRUE(same_bits(single.reals, block.reals)) << c.name << ", lanes " << static_cast<int>(isa);
      EXPECT_EQ(single.ints, block.ints) << c.name << ", lanes " << static_cast<int>(isa);
      EXPECT_EQ(single.out, block.out) << c.name;
    }
  }
}

// The cases do what they are there for: part of the bunch is lost on the
// screen and below "Z_MIN", the screen makes secondaries, the ring-grid field
// kicks the bunch, part of the bunch leaves the 3D grid, and the waiting
// particles are emitted and accelerated.
TEST(PushBlock, CasesLoseEmitAndAccelerate) {
  track(cases[4], widest_lane_isa());
  EXPECT_GT(zdump.n_lost_lf, 5);
  EXPECT_LT(zdump.n_lost_lf, 30);
  int below = 0;
  for (int k = 0; k < input.n_part; ++k) below += vector.ivec(3, k) == -89 || vector.ivec(3, k) == -90;
  EXPECT_GT(below, 0);
  track(cases[5], widest_lane_isa());
  EXPECT_GT(input.n_part, 37);  // secondaries were made
  // The bunch's own ring-grid field changes the transverse momenta of the
  // particles inside the grid and leaves those far outside drifting.
  cases[7].set_up();
  contrl.l_spch_on = false;
  for (int step = 0; step < 20; ++step) particle_loop(1e-3 * step, 1e-3);
  std::vector<double> px_free(37);
  for (int k = 0; k < 37; ++k) px_free[k] = vector.pvec(4, k);
  track(cases[7], widest_lane_isa());
  int kicked = 0;
  for (int k = 0; k < 37; ++k) kicked += vector.pvec(4, k) != px_free[k];
  EXPECT_GT(kicked, 20);
  const std::string out = track(cases[9], widest_lane_isa()).out;
  const auto warnings = std::count(out.begin(), out.end(), '\n');
  EXPECT_GT(warnings, 20);
  EXPECT_EQ(out.find("WARNING: particle outside grid"), 1u);
  EXPECT_LT(warnings, 20 * 4 * 37 / 2);  // most of the stage points lie on the grid
  track(cases[10], widest_lane_isa());
  for (int k = 20; k < 37; ++k) {
    EXPECT_EQ(vector.ivec(3, k), 5) << k;
    // The cavity field pulls the electrons off the cathode and pushes the positrons back.
    EXPECT_EQ(vector.pvec(3, k) > 0.0, vector.ivec(2, k) == 1) << k;
  }
}

// The closed forms the lanes must meet on their own: a drift is a straight
// line at constant momentum, and in a uniform Ez the momentum changes by
// (0.299792458 / m) Ez t.
TEST(PushBlock, DriftAndUniformFieldFollowTheirClosedForms) {
  bunch_of(37);
  const Vector& v = vector;
  std::vector<double> start(&v.pvec(1, 0), &v.pvec(1, 0) + 37 * 9);
  const double h = 1e-3;
  push_lanes.isa = widest_lane_isa();
  particle_loop(0.0, h);
  for (int k = 0; k < 37; ++k) {
    const double* p0 = &start[static_cast<std::size_t>(9 * k)];
    const double g = p0[8];
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(v.pvec(i + 1, k), p0[i] + 0.299792458 * p0[i + 3] / g * h, 1e-16) << k;
    for (int i = 3; i < 6; ++i) EXPECT_EQ(v.pvec(i + 1, k), p0[i]) << k;
    EXPECT_EQ(v.pvec(7, k), h);
  }
  bunch_of(37);
  test_field.on = true;
  test_field.ez = 1e7;
  particle_loop(0.0, h);
  for (int k = 0; k < 37; ++k) {
    const double factor = konstanten.table(v.ivec(2, k), 5);  // 0.299792458 / m
    const double* p0 = &start[static_cast<std::size_t>(9 * k)];
    EXPECT_NEAR(v.pvec(6, k) - p0[5], factor * 1e7 * h, 1e-12) << k;
    EXPECT_EQ(v.pvec(4, k), p0[3]) << k;
  }
}

}  // namespace
}  // namespace vorix
