// The ring-grid field at a particle: no field, the axis, the guard intervals
// and the request for a new field, the cached node and interval, the scale
// factors.
#include "vorix/spch/space_charge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "../diag/store_fixture.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/grid.h"
#include "vorix/core/push_lanes.h"
#include "vorix/core/spch.h"
#include "vorix/core/state.h"
#include "vorix/core/store.h"
#include "vorix/core/zdump.h"
#include "vorix/deck/alloc.h"
#include "vorix/spch/setup_field.h"

namespace vorix {
namespace {

constexpr double mm = 1e-3;

// The field of a small moving bunch on a grid of 5 rings and 8 cells (with
// the magnetic tables under "LINERT"), and the attributes of an active
// particle being pushed.
void small_field() {
  grid.nrad = 5;
  grid.nlong_in = 8;
  grid.cell_var = 2;
  alloc(9);
  if (contrl.linert) alloc(10);
  std::vector<test::StoreParticle> ps;
  for (int k = 0; k < 200; ++k) {
    const double a = 2.399963 * k, r = 1 * mm * std::sqrt((k + 0.5) / 200);
    ps.push_back({r * std::cos(a), r * std::sin(a), 4 * mm * std::fmod(0.618034 * k, 1.0), 0, 0, 3, 0, -0.005});
  }
  test::fill_store(ps);
  emitt.zmean(0) = 2 * mm;
  zdump.z_cathode = -1;
  setup_field();
  ASSERT_FALSE(contrl.l_few_part);
  vector.iyvec.allocate(fortio::Bounds{1, 5});
  vector.iyvec(3) = 5;
}

struct Out {
  double er, efi, ez, br, bfi, bz;
};
Out at(double z, double r) {
  Out o{};
  getsp_ch(z, r, o.er, o.efi, o.ez, o.br, o.bfi, o.bz);
  return o;
}

TEST(GetspCh, NoFieldGivesZerosAndKeepsTheHints) {
  small_field();
  contrl.l_few_part = true;
  vector.iyvec(4) = 3;
  vector.iyvec(5) = -7;
  const Out o = at(0.1 * mm, 0.2 * mm);
  for (double v : {o.er, o.efi, o.ez, o.br, o.bfi, o.bz}) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(vector.iyvec(4), 3);
  EXPECT_EQ(vector.iyvec(5), -7);
  EXPECT_FALSE(contrl.l_new_field);
}

// On the axis Er is odd and vanishes, Ez is even and joins its values just
// off the axis.
TEST(GetspCh, OnTheAxis) {
  small_field();
  for (double z : {-1.3 * mm, 0.0, 0.7 * mm, 1.9 * mm}) {
    SCOPED_TRACE(z);
    const Out o = at(z, 0);
    const Out near = at(z, 1e-9);
    EXPECT_NEAR(o.er, 0.0, 1e-9 * std::abs(at(z, 0.5 * mm).er));
    EXPECT_NEAR(o.ez, near.ez, 1e-6 * std::abs(o.ez));
    EXPECT_NE(o.ez, 0.0);
    EXPECT_EQ(o.bfi, emitt.beta_mean * o.er);
    EXPECT_EQ(o.efi, 0.0);
    EXPECT_EQ(o.br, 0.0);
    EXPECT_EQ(o.bz, 0.0);
  }
}

// The request for a new field: radially beyond node NRAD + 1, or along z in a
// guard interval (below plane -1, at or beyond plane nlong + 2), for an
// active particle only.
TEST(GetspCh, GuardIntervalsAskForANewFieldForActiveParticles) {
  small_field();
  const auto& zb = spch.z_binc;
  const int n = grid.nlong, nrad = grid.nrad;
  const double r_out = spch.r_binc(1, nrad + 1) + 0.01 * mm, z_in = 0.3 * mm, r_in = 0.4 * mm;
  struct Case {
    const char* what;
    double z, r;
    int status;
    bool new_field;
    int node, interval;  // expected search results; -99 not checked
  } cases[] = {
      {"inside", z_in, r_in, 5, false, -99, -99},
      {"beyond the last radial node", z_in, r_out, 5, true, nrad + 1, -99},
      {"beyond the last radial node, status 1", z_in, r_out, 1, false, nrad + 1, -99},
      {"below plane -1", zb(1, -1) - 0.01 * mm, r_in, 2, true, -99, -2},
      {"below plane -1, status 1", zb(1, -1) - 0.01 * mm, r_in, 1, false, -99, -2},
      {"far behind", zb(1, -2) - 5 * mm, r_in, 3, true, -99, -2},
      {"just beyond plane nlong + 2", zb(1, n + 2) + 1e-3 * mm, r_in, 5, true, -99, n + 2},
      {"far ahead, status -1", zb(1, n + 3) + 5 * mm, r_in, -1, false, -99, n + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    contrl.l_new_field = false;
    vector.iyvec(3) = c.status;
    vector.iyvec(4) = 2;
    vector.iyvec(5) = 3;
    const Out o = at(c.z, c.r);
    EXPECT_EQ(contrl.l_new_field, c.new_field);
    EXPECT_TRUE(std::isfinite(o.er) && std::isfinite(o.ez));
    if (c.node != -99) { EXPECT_EQ(vector.iyvec(4), c.node); }
    if (c.interval != -99) { EXPECT_EQ(vector.iyvec(5), c.interval); }
  }
}

// Whatever node and interval the particle brings, the search ends in the
// ones that hold it and the field is the same; the scale factors multiply
// the stored field.
TEST(GetspCh, FarHintsGiveTheSameField) {
  small_field();
  const int n = grid.nlong, nrad = grid.nrad;
  for (auto [z, r] : {std::pair{0.3 * mm, 0.4 * mm}, {-1.7 * mm, 0.05 * mm}, {1.2 * mm, 0.95 * mm}}) {
    SCOPED_TRACE(testing::Message() << "z " << z << " r " << r);
    vector.iyvec(4) = 1;
    vector.iyvec(5) = 1;
    const Out ref = at(z, r);
    const int node = vector.iyvec(4), interval = vector.iyvec(5);
    EXPECT_LE(spch.r_binc(1, node), r);
    EXPECT_LT(r, spch.r_binc(1, node + 1));
    EXPECT_LE(spch.z_binc(1, interval), z);
    EXPECT_LT(z, spch.z_binc(1, interval + 1));
    for (auto [h4, h5] : {std::pair{0, -2}, {nrad + 1, n + 2}, {-7, -9}, {500, 500}}) {
      vector.iyvec(4) = h4;
      vector.iyvec(5) = h5;
      const Out o = at(z, r);
      EXPECT_EQ(o.er, ref.er);
      EXPECT_EQ(o.ez, ref.ez);
      EXPECT_EQ(vector.iyvec(4), node);
      EXPECT_EQ(vector.iyvec(5), interval);
    }
    spch.er_scale = 2;
    spch.ez_scale = 0.5;
    const Out scaled = at(z, r);
    EXPECT_EQ(scaled.er, 2 * ref.er);
    EXPECT_EQ(scaled.ez, 0.5 * ref.ez);
    spch.er_scale = spch.ez_scale = 1;
  }
}

// The field of blocks of points is, on every instruction set of this
// processor, the field point by point, bit for bit, with the same search
// results and the same request for a new field: points on and near the
// axis, inside, beyond the last radial node and in the guard intervals,
// with hints from anywhere, with and without "LINERT", with the scale
// factors of a reused field.
TEST(GetspCh, BlocksGiveThePointByPointFieldBitForBit) {
  for (const bool linert : {false, true}) {
    SCOPED_TRACE(linert ? "LINERT" : "no LINERT");
    reset_state();
    contrl.linert = linert;
    small_field();
    spch.er_scale = 1.3, spch.ez_scale = 0.8;
    const int n = 150;  // nine full blocks and one of six points
    const double z_lo = spch.z_binc(1, -2) - 0.5 * mm, z_hi = spch.z_binc(1, grid.nlong + 3) + 0.5 * mm;
    const double r_hi = spch.r_binc(1, grid.nrad + 1) * 1.2;
    std::vector<double> z(n), r(n);
    std::vector<int> hn(n), hj(n), st(n);
    for (int k = 0; k < n; ++k) {
      z[k] = z_lo + (z_hi - z_lo) * std::fmod(0.618034 * k, 1.0);
      r[k] = k % 7 == 0 ? 0.0 : r_hi * std::fmod(0.7548777 * k, 1.0);
      hn[k] = k % 9 - 2;
      hj[k] = k % 13 - 3;
      st[k] = k % 3 == 0 ? 1 : 5;
    }
    std::vector<Out> point(n);
    std::vector<int> point_n(n), point_j(n);
    contrl.l_new_field = false;
    for (int k = 0; k < n; ++k) {
      vector.iyvec(3) = st[k], vector.iyvec(4) = hn[k], vector.iyvec(5) = hj[k];
      point[k] = at(z[k], r[k]);
      point_n[k] = vector.iyvec(4), point_j[k] = vector.iyvec(5);
    }
    const bool new_field = contrl.l_new_field;
    EXPECT_TRUE(new_field);
    for (const LaneIsa isa : {LaneIsa::sse2, LaneIsa::avx2, LaneIsa::avx512}) {
      if (!lane_isa_available(isa)) continue;
      push_lanes.isa = isa;
      contrl.l_new_field = false;
      std::vector<int> bn = hn, bj = hj;
      for (int k0 = 0; k0 < n; k0 += ring_block) {
        RingBlockField out;
        const int m = std::min(ring_block, n - k0);
        getsp_ch_block(m, &z[k0], &r[k0], &bn[k0], &bj[k0], &st[k0], out);
        for (int j = 0; j < m; ++j) {
          const Out& o = point[k0 + j];
          const double want[6] = {o.er, o.efi, o.ez, o.br, o.bfi, o.bz};
          const double got[6] = {out.er[j], out.efi[j], out.ez[j], out.br[j], out.bfi[j], out.bz[j]};
          EXPECT_EQ(std::memcmp(want, got, sizeof want), 0) << "lanes " << static_cast<int>(isa) << ", point " << k0 + j;
        }
      }
      EXPECT_EQ(bn, point_n);
      EXPECT_EQ(bj, point_j);
      EXPECT_EQ(contrl.l_new_field, new_field);
    }
  }
}

}  // namespace
}  // namespace vorix
