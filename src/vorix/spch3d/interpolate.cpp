// The 3D space-charge field at a point: into the rest frame and onto the
// grid, trilinear in the rest-frame field tables, scaled by the reuse
// factors and turned into the laboratory E and c*B.
#include "vorix/spch3d/interpolate.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdio>

#include "vorix/core/contrl.h"
#include "vorix/core/grid.h"
#include "vorix/core/push_lanes.h"
#include "vorix/core/spch3d.h"
#include "vorix/core/store.h"
#include "vorix/parallel/screen.h"
#include "vorix/parallel/step_events.h"

namespace vorix {

namespace {

// Grid coordinates (node (1,1,1) at 0, one step per node) of a point
// relative to the grid centre: into the rest frame and onto the grid axes.
struct GridMap {
  double b[3][3], g[3][3], o[3];
  explicit GridMap(const Spch3d& s) {
    for (int r = 0; r < 3; ++r)
      for (int q = 0; q < 3; ++q) {
        b[r][q] = s.b_mat(r + 1, q + 1);
        g[r][q] = s.g_mat(r + 1, q + 1);
      }
    o[0] = s.xgmi, o[1] = s.ygmi, o[2] = s.zgmi;
  }
  [[gnu::always_inline]] void coords(double xrel, double yrel, double zrel, double& g1, double& g2, double& g3) const {
    const double r0 = b[0][0] * xrel + b[0][1] * yrel + b[0][2] * zrel - o[0];
    const double r1 = b[1][0] * xrel + b[1][1] * yrel + b[1][2] * zrel - o[1];
    const double r2 = b[2][0] * xrel + b[2][1] * yrel + b[2][2] * zrel - o[2];
    g1 = g[0][0] * r0 + g[0][1] * r1 + g[0][2] * r2;
    g2 = g[1][0] * r0 + g[1][1] * r1 + g[1][2] * r2;
    g3 = g[2][0] * r0 + g[2][1] * r1 + g[2][2] * r2;
  }
};

// On the grid when 1 <= ix < NXF (ix the integer part of g1 toward zero,
// plus 1); tested before the conversion, so a value that is not a number
// counts as off the grid.
// The grid's shape: the upper limits NXF - 1 .. of the grid coordinates and
// the steps of y and z in the tables, which have one shape: node (ix, iy,
// iz) lies at one offset in each, its neighbours one step along x, y and z
// further on.
struct GridShape {
  double lx, ly, lz;
  long sy, sz;
  explicit GridShape(const Spch3d& s)
      : lx(s.nxf - 1), ly(s.nyf - 1), lz(s.nzf - 1), sy(s.sc3exg.extent(1)), sz(sy * s.sc3exg.extent(2)) {}
};
[[gnu::always_inline]] inline bool on_grid(const GridShape& s, double g1, double g2, double g3) {
  return g1 > -1 && g1 < s.lx && g2 > -1 && g2 < s.ly && g3 > -1 && g3 < s.lz;
}

// The trilinear form of one table about the node at offset `at`, with the
// node's neighbours sy and sz further on along y and z.
[[gnu::always_inline]] inline double trilinear(const double* t, double fx, double fy, double fz, long sy, long sz) {
  auto layer = [&](const double* c) {
    return (1 - fy) * ((1 - fx) * c[0] + fx * c[1]) + fy * ((1 - fx) * c[sy] + fx * c[sy + 1]);
  };
  return (1 - fz) * layer(t) + fz * layer(t + sz);
}

// The cell of grid coordinates on the grid: the offset of its lower node
// (ix, iy, iz) in the tables and the fractions of the point in it.
struct GridCell {
  long at;
  double fx, fy, fz;
};
[[gnu::always_inline]] inline GridCell grid_cell_of(const GridShape& s, double g1, double g2, double g3) {
  const int ix = static_cast<int>(g1) + 1, iy = static_cast<int>(g2) + 1, iz = static_cast<int>(g3) + 1;
  return {(ix - 1) + s.sy * (iy - 1) + s.sz * (iz - 1), g1 - (ix - 1), g2 - (iy - 1), g3 - (iz - 1)};
}

// The six field components in a cell: trilinear in the three rest-frame
// tables, scaled by the reuse factors, turned into the laboratory E and c*B;
// field[m * stride] receives component m.
[[gnu::always_inline]] inline void grid_field(const Spch3d& s, const GridCell& c, double* field, int stride) {
  const long sy = s.sc3exg.extent(1), sz = sy * s.sc3exg.extent(2);
  const double ex = s.ex_scale * trilinear(s.sc3exg.data() + c.at, c.fx, c.fy, c.fz, sy, sz);
  const double ey = s.ey_scale * trilinear(s.sc3eyg.data() + c.at, c.fx, c.fy, c.fz, sy, sz);
  const double ez = s.ez3_scale * trilinear(s.sc3ezg.data() + c.at, c.fx, c.fy, c.fz, sy, sz);
  const auto& f = s.field_mat;
  for (int m = 1; m <= 6; ++m) field[(m - 1) * stride] = f(m, 1) * ex + f(m, 2) * ey + f(m, 3) * ez;
}

// The cells of a block's points: the grid coordinates, and for each point
// its cell (a point off the grid takes the first cell and is marked off).
struct BlockCells {
  alignas(64) long at[grid_block];
  alignas(64) double fx[grid_block], fy[grid_block], fz[grid_block];
};
[[gnu::always_inline]] inline void block_cells(const Spch3d& s, const double* xrel, const double* yrel,
                                               const double* zrel, BlockCells& c, GridBlockField& out) {
  constexpr int B = grid_block;
  const GridMap map(s);
  const GridShape shape(s);
  alignas(64) double g1[B], g2[B], g3[B];
  for (int j = 0; j < B; ++j) map.coords(xrel[j], yrel[j], zrel[j], g1[j], g2[j], g3[j]);
  bool off[B];
  for (int j = 0; j < B; ++j) {
    const bool on = on_grid(shape, g1[j], g2[j], g3[j]);
    off[j] = !on;
    const GridCell cell = grid_cell_of(shape, on ? g1[j] : 0.0, on ? g2[j] : 0.0, on ? g3[j] : 0.0);
    c.at[j] = cell.at;
    c.fx[j] = cell.fx, c.fy[j] = cell.fy, c.fz[j] = cell.fz;
  }
  for (int j = 0; j < B; ++j) out.off[j] = off[j];
}

// The fields of a block's cells, one point at a time.
[[gnu::always_inline]] inline void block_points(const double* xrel, const double* yrel, const double* zrel,
                                                GridBlockField& out) {
  const Spch3d& s = spch3d;
  BlockCells c;
  block_cells(s, xrel, yrel, zrel, c, out);
  for (int j = 0; j < grid_block; ++j) {
    if (out.off[j]) {
      for (int m = 0; m < 6; ++m) out.field[m][j] = 0.0;
    } else {
      grid_field(s, {c.at[j], c.fx[j], c.fy[j], c.fz[j]}, &out.field[0][j], grid_block);
    }
  }
}

// The table values of a block's cells, corner d of point j of table q at
// value[q][d][j] (corners in the order x, then y, then z), gathered by the
// instruction set's own loads.
struct BlockCorners {
  alignas(64) double value[3][8][grid_block];
};

// The operations of grid_field on the gathered values, in its order, in
// loops across the points that the compiler turns into vector lanes.
[[gnu::always_inline]] inline void block_tables(const Spch3d& s, const BlockCells& c, const BlockCorners& v,
                                                GridBlockField& out) {
  constexpr int B = grid_block;
  const double scale[3] = {s.ex_scale, s.ey_scale, s.ez3_scale};
  alignas(64) double e[3][B];
  for (int q = 0; q < 3; ++q) {
    const auto& t = v.value[q];
    for (int j = 0; j < B; ++j) {
      const double fx = c.fx[j], fy = c.fy[j], fz = c.fz[j];
      const double l0 = (1 - fy) * ((1 - fx) * t[0][j] + fx * t[1][j]) + fy * ((1 - fx) * t[2][j] + fx * t[3][j]);
      const double l1 = (1 - fy) * ((1 - fx) * t[4][j] + fx * t[5][j]) + fy * ((1 - fx) * t[6][j] + fx * t[7][j]);
      e[q][j] = scale[q] * ((1 - fz) * l0 + fz * l1);
    }
  }
  for (int m = 0; m < 6; ++m) {
    const double f0 = s.field_mat(m + 1, 1), f1 = s.field_mat(m + 1, 2), f2 = s.field_mat(m + 1, 3);
    for (int j = 0; j < B; ++j) out.field[m][j] = out.off[j] ? 0.0 : f0 * e[0][j] + f1 * e[1][j] + f2 * e[2][j];
  }
}

// A block's cells, the offsets of a cell's eight corners from its lower
// node and the three tables, for the gathers of an instruction set.
struct BlockWork {
  BlockCells c;
  BlockCorners v;
  long d[8];
  const double* tables[3];
  [[gnu::always_inline]] BlockWork(const Spch3d& s, const double* x, const double* y, const double* z,
                                   GridBlockField& out)
      : tables{s.sc3exg.data(), s.sc3eyg.data(), s.sc3ezg.data()} {
    block_cells(s, x, y, z, c, out);
    const long sy = s.sc3exg.extent(1), sz = sy * s.sc3exg.extent(2);
    const long o[8] = {0, 1, sy, sy + 1, sz, sz + 1, sz + sy, sz + sy + 1};
    for (int k = 0; k < 8; ++k) d[k] = o[k];
  }
};

// The code for each instruction set; no fused multiply-add is formed, so the
// lanes round as the point-by-point form does.
[[gnu::target("avx512f")]] void block_avx512(const double* x, const double* y, const double* z, GridBlockField& out) {
  BlockWork w(spch3d, x, y, z, out);
  for (int j = 0; j < grid_block; j += 8) {
    const __m512i at = _mm512_load_si512(w.c.at + j);
    for (int q = 0; q < 3; ++q)
      for (int k = 0; k < 8; ++k)
        _mm512_store_pd(&w.v.value[q][k][j], _mm512_mask_i64gather_pd(_mm512_setzero_pd(), 0xff, at, w.tables[q] + w.d[k], 8));
  }
  block_tables(spch3d, w.c, w.v, out);
}
[[gnu::target("avx2")]] void block_avx2(const double* x, const double* y, const double* z, GridBlockField& out) {
  BlockWork w(spch3d, x, y, z, out);
  for (int j = 0; j < grid_block; j += 4) {
    const __m256i at = _mm256_load_si256(reinterpret_cast<const __m256i*>(w.c.at + j));
    for (int q = 0; q < 3; ++q)
      for (int k = 0; k < 8; ++k) _mm256_store_pd(&w.v.value[q][k][j], _mm256_i64gather_pd(w.tables[q] + w.d[k], at, 8));
  }
  block_tables(spch3d, w.c, w.v, out);
}
void block_sse2(const double* x, const double* y, const double* z, GridBlockField& out) { block_points(x, y, z, out); }

}  // namespace

void grid_off_warning() {
  if (vector.iyvec.size() >= 3 && vector.iyvec(3) >= 2 && !contrl.l_trans_prep) {
    LoopEvents& l = loop_events;
    if (l.defer)
      l.events.record(l.position, event_grid_warning, vector.iyvec(1));
    else
      say_list("WARNING: particle outside grid");
    contrl.l_new_field = true;
    grid.l_bunch_changed = true;
  }
}

void scgridinterpolate(double xrel, double yrel, double zrel, std::array<double, 6>& field) {
  auto& u = spch3d_test_field;
  if (u.on) {
    u.rel = {xrel, yrel, zrel};
    field = u.field;
    return;
  }
  const Spch3d& s = spch3d;
  if (contrl.l_few_part) {
    field.fill(0.0);
    return;
  }
  double g1, g2, g3;
  GridMap(s).coords(xrel, yrel, zrel, g1, g2, g3);
  const GridShape shape(s);
  if (!on_grid(shape, g1, g2, g3)) {
    field.fill(0.0);
    grid_off_warning();
    return;
  }
  grid_field(s, grid_cell_of(shape, g1, g2, g3), field.data(), 1);
}

void scgridinterpolate_block(int n, const double* xrel, const double* yrel, const double* zrel, GridBlockField& out) {
  auto& u = spch3d_test_field;
  if (u.on || contrl.l_few_part) {
    for (int j = 0; j < n; ++j) {
      for (int m = 0; m < 6; ++m) out.field[m][j] = u.on ? u.field[m] : 0.0;
      out.off[j] = false;
    }
    if (u.on && n > 0) u.rel = {xrel[n - 1], yrel[n - 1], zrel[n - 1]};
    return;
  }
  // The lanes beyond the block's points hold the grid centre.
  alignas(64) double x[grid_block] = {}, y[grid_block] = {}, z[grid_block] = {};
  for (int j = 0; j < n; ++j) x[j] = xrel[j], y[j] = yrel[j], z[j] = zrel[j];
  switch (push_lanes.isa) {
    case LaneIsa::avx512: block_avx512(x, y, z, out); break;
    case LaneIsa::avx2: block_avx2(x, y, z, out); break;
    default: block_sse2(x, y, z, out); break;
  }
}

}  // namespace vorix
