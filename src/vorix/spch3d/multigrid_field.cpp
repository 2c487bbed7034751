#include "vorix/spch3d/multigrid_field.h"

#include <algorithm>
#include <cmath>

#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/mg_fields.h"
#include "vorix/core/scalefac.h"
#include "vorix/core/spch3d.h"
#include "vorix/core/store.h"
#include "vorix/parallel/exact_sum.h"
#include "vorix/parallel/parallel.h"
#include "vorix/parallel/screen.h"
#include "vorix/spch3d/fft_field.h"
#include "vorix/spch3d/multigrid_interface.h"
#include "vorix/spch3d/set_scale3d.h"

namespace vorix {

namespace {

// The grid geometry of spch3d that a field computation writes before the
// solve; kept so that a solve that produced nothing leaves the previous
// field on its own grid.
struct Geometry {
  double xgmi, xgma, ygmi, ygma, zgmi, zgma;
  double hx, hy, hz, hxi, hyi, hzi;
  static Geometry of(const Spch3d& s) {
    return {s.xgmi, s.xgma, s.ygmi, s.ygma, s.zgmi, s.zgma,
            s.grid3hx, s.grid3hy, s.grid3hz, s.grid3hxi, s.grid3hyi, s.grid3hzi};
  }
  void restore(Spch3d& s) const {
    s.xgmi = xgmi, s.xgma = xgma, s.ygmi = ygmi, s.ygma = ygma, s.zgmi = zgmi, s.zgma = zgma;
    s.grid3hx = hx, s.grid3hy = hy, s.grid3hz = hz, s.grid3hxi = hxi, s.grid3hyi = hyi, s.grid3hzi = hzi;
  }
};

// The lines of one axis from `first` on: a grid lines below the tables, the
// nf + 1 table nodes from gmi with step h, and the rest above; the outer
// lines have twice the step when `coarse`.
void axis_lines(double* line, int a, int nf, int count, double gmi, double h, bool coarse) {
  for (int i = 1; i <= count; ++i) {
    double x;
    if (!coarse)
      x = gmi + (i - 1 - a) * h;
    else if (i <= a)
      x = gmi - (2 * a - 2 * i + 1) * h;
    else if (i <= a + nf + 1)
      x = gmi + (i - a - 1) * h;
    else
      x = gmi + nf * h + 2 * (i - a - nf - 1) * h;
    line[i - 1] = x;
  }
}

// The grid map of the multigrid tables: diagonal with the inverse steps, no
// boost of the positions; the laboratory c*B of a field moving with beta
// along z.
void grid_map() {
  Spch3d& s = spch3d;
  for (int r = 1; r <= 3; ++r)
    for (int q = 1; q <= 3; ++q) {
      s.g_mat(r, q) = 0;
      s.b_mat(r, q) = r == q ? 1.0 : 0.0;
    }
  s.g_mat(1, 1) = s.grid3hxi, s.g_mat(2, 2) = s.grid3hyi, s.g_mat(3, 3) = s.grid3hzi;
  for (int r = 1; r <= 6; ++r)
    for (int q = 1; q <= 3; ++q) s.field_mat(r, q) = r == q ? 1.0 : 0.0;
  s.field_mat(4, 2) = -emitt.beta_mean;
  s.field_mat(5, 1) = emitt.beta_mean;
}

void warn_once(bool& warned, const char* text) {
  if (warned) return;
  warned = true;
  say_list(text);
  input.n_warn += 1;
}

}  // namespace

namespace {
// The exact cell charges of the multigrid deposit.
struct MgCells {
  ExactGrid cells;
};
VORIX_BLOCK(MgCells, mg_cells_block)
}  // namespace

void setup_3dfield_mg() {
  Spch3d& s = spch3d;
  MgFields& m = mg_fields;
  Contrl& c = contrl;
  const Emitt& e = emitt;
  const Vector& v = vector;
  const int n = input.n_part;
  const double xm = e.xmean(0), ym = e.ymean(0), zm = e.zmean(0);
  const bool mixed = c.l_transition;
  const double z_trans = grid.z_trans;
  auto counted = [&](int st, double z) { return st >= 2 && !(mixed && z <= z_trans); };

  // 1. Extent of the counted particles; particles waiting at the cathode and
  // those behind the transition plane widen the transverse extent during
  // emission.
  double x_min = xm, x_max = xm, y_min = ym, y_max = ym, z_min = zm, z_max = zm;
  int count = 0;
  // The particle loops run over the own columns; the extents and the count
  // are combined over the processes and the cell charges are exact sums.
  const int first = own_first(), last = own_last(n);
  for (int k = first; k <= last; ++k) {
    const int st = v.ivec(3, k);
    const double x = v.pvec(1, k), y = v.pvec(2, k), z = v.pvec(3, k);
    if (!counted(st, z)) {
      if (c.l_emission && st >= -3 && st != 0 && st != 1) {
        x_min = std::min(x_min, x), x_max = std::max(x_max, x);
        y_min = std::min(y_min, y), y_max = std::max(y_max, y);
      }
      continue;
    }
    ++count;
    x_min = std::min(x_min, x), x_max = std::max(x_max, x);
    y_min = std::min(y_min, y), y_max = std::max(y_max, y);
    z_min = std::min(z_min, z), z_max = std::max(z_max, z);
  }
  if (par_divided()) {
    par_allreduce(ParOp::sum, count);
    par_allreduce(ParOp::min, x_min, y_min, z_min);
    par_allreduce(ParOp::max, x_max, y_max, z_max);
  }
  // 3. Extents relative to the bunch centre.
  double dx_min = x_min - xm, dx_max = x_max - xm, dy_min = y_min - ym, dy_max = y_max - ym;
  double dz_min = z_min - zm;
  const double dz_max = z_max - zm;
  // 4. In the transition zone the grid also covers the ring grid's part of
  // the bunch and has a plane exactly on "Z_TRANS".
  if (mixed) {
    const int mz = s.nzf - 2 * s.nz0 - 1;
    const double h0 = (dz_max - grid.z_back) / mz;
    const double z0 = grid.z_back - s.nz0 * h0;
    const double zt = z_trans - zm;
    const double q = (zt - z0) / h0;
    const int k = static_cast<int>(q < 0 ? q - 0.5 : q + 0.5);
    const int planes = s.nzf - s.nz0 - k;
    dz_min = planes >= 2 ? dz_max - mz * (dz_max - zt) / (planes - 1) : z0;
    dx_min = std::min(dx_min, -grid.r_max), dx_max = std::max(dx_max, grid.r_max);
    dy_min = std::min(dy_min, -grid.r_max), dy_max = std::max(dy_max, grid.r_max);
  }
  // 2. Too few particles, or a bunch without length or transverse extent:
  // no field, nothing else changes.  In the transition zone the grid spans
  // the whole bunch from the ring grid's tail to the head: five or fewer
  // particles in front of "Z_TRANS" still get that grid, with no charge on
  // it, so that its nodes can take the tail's ring field.
  const bool charged = count > 5;
  const bool sized = mixed ? dz_max > dz_min : z_max > z_min;
  if (!sized || (!charged && !mixed) || !(dx_max > dx_min) || !(dy_max > dy_min)) {
    s.xgmi = x_min, s.xgma = x_max, s.ygmi = y_min, s.ygma = y_max, s.zgmi = z_min, s.zgma = z_max;
    c.l_few_part = true;
    return;
  }
  c.l_few_part = false;
  const Geometry before = Geometry::of(s);

  // 5. Steps and limits (laboratory frame, relative to the bunch centre).
  const double hx = (dx_max - dx_min) / (s.nxf - 2 * s.nx0 - 1);
  const double hy = (dy_max - dy_min) / (s.nyf - 2 * s.ny0 - 1);
  const double hz = (dz_max - dz_min) / (s.nzf - 2 * s.nz0 - 1);
  s.xgmi = dx_min - s.nx0 * hx, s.xgma = dx_max + s.nx0 * hx;
  s.ygmi = dy_min - s.ny0 * hy, s.ygma = dy_max + s.ny0 * hy;
  s.zgmi = dz_min - s.nz0 * hz, s.zgma = dz_max + s.nz0 * hz;
  s.grid3hx = hx, s.grid3hy = hy, s.grid3hz = hz;
  s.grid3hxi = 1 / hx, s.grid3hyi = 1 / hy, s.grid3hzi = 1 / hz;

  // 6. Grid size: A, B, C lines below the field tables on each axis.
  const int a = s.nxf / 2 - 2, b = s.nyf / 2 - 2, cz = s.nzf / 2 - 2;
  const int nx = s.nxf + 2 * a, ny = s.nyf + 2 * b, nz = s.nzf + 2 * cz;
  m.n_lines = {nx, ny, nz};
  m.n_mg_nodes = nx * ny * nz;

  // 7. Charge on the upper node of each particle's cell [nC].
  // The cells of the counted particles are those of the grid's nodes
  // 1 .. NXF+1 (and likewise in y and z).
  m.mg_rho.fill(0);
  double* rho = m.mg_rho.data();
  const long cx = s.nxf + 1, cy = s.nyf + 1, cells = cx * cy * (s.nzf + 1);
  double q_max = 0;
  for (int k = first; k <= last; ++k)
    if (counted(v.ivec(3, k), v.pvec(3, k))) q_max = std::max(q_max, std::abs(v.pvec(8, k)));
  ExactGrid& g = mg_cells_block.cells;
  if (g.size() != cells) g.resize(cells);
  g.start(q_max);
  for (int k = first; k <= last; ++k) {
    const double z = v.pvec(3, k);
    if (!counted(v.ivec(3, k), z)) continue;
    const int i = grid_cell(v.pvec(1, k) - xm, s.xgmi, s.grid3hxi, s.nx0, s.nxf);
    const int j = grid_cell(v.pvec(2, k) - ym, s.ygmi, s.grid3hyi, s.ny0, s.nyf);
    const int l = grid_cell(z - zm, s.zgmi, s.grid3hzi, s.nz0, s.nzf);
    if (i == 0 || j == 0 || l == 0) continue;
    g.add((i - 1) + cx * ((j - 1) + cy * (l - 1)), v.pvec(8, k));
  }
  g.reduce();
  for (int l = 1; l <= s.nzf + 1; ++l)
    for (int j = 1; j <= s.nyf + 1; ++j)
      for (int i = 1; i <= s.nxf + 1; ++i)
        rho[(a + i - 1) + nx * (b + j - 1) + nx * ny * (cz + l - 1)] = g.value((i - 1) + cx * ((j - 1) + cy * (l - 1)));

  // 8. Rest frame: the longitudinal step and lower limit stretched by gamma.
  const double gam = e.gam_mean;
  const double hz_rest = hz * gam, zgmi_rest = s.zgmi * gam;
  s.grid3hz = hz_rest;

  // No charge on the grid: no field, the grid and its map stand.
  if (!charged) {
    s.sc3exg.fill(0);
    s.sc3eyg.fill(0);
    s.sc3ezg.fill(0);
    grid_map();
    s.ex_scale = s.ey_scale = s.ez3_scale = 1;
    s.scale3_time = vector.t_run;
    return;
  }

  // 9. Open faces need a grid not too long for its width.
  int* codes[6] = {&m.bc_xlow, &m.bc_xupp, &m.bc_ylow, &m.bc_yupp, &m.bc_zlow, &m.bc_zupp};
  if (hz_rest / hx >= 10 && std::any_of(codes, codes + 6, [](const int* p) { return *p > 0; })) {
    for (int* p : codes) *p = 0;
    say_list("Warning (Poisson Solver): conditions on all boundaries are changed to Dirichlet boundaries");
  }

  // 10. Grid lines: x, then y, then z (rest frame).
  const bool coarse = grid.cell_var == 2;
  m.mg_lines.fill(0);
  double* lines = m.mg_lines.data();
  axis_lines(lines, a, s.nxf, nx, s.xgmi, hx, coarse);
  axis_lines(lines + nx, b, s.nyf, ny, s.ygmi, hy, coarse);
  axis_lines(lines + nx + ny, cz, s.nzf, nz, zgmi_rest, hz_rest, coarse);

  // 11. The potential; a solve that produced nothing keeps the previous field.
  const int result = m.test_result >= 0
                         ? m.test_result
                         : mginterface_(m.n_lines.data(), lines, rho, m.mg_phi.data(), m.solver_code, m.bc_xlow,
                                        m.bc_xupp, m.bc_ylow, m.bc_yupp, m.bc_zlow, m.bc_zupp, m.mg_error,
                                        m.mg_work.data(), m.mg_inner.data(), m.mg_state);
  if (result != 0 && result != 2) {
    before.restore(s);
    warn_once(m.warned_unsolved, "WARNING: multigrid solver found no potential; the previous space-charge field is kept");
    return;
  }
  if (result == 2)
    warn_once(m.warned_tolerance, "WARNING: multigrid solver did not reach MG_ERROR; its last iterate is used");

  // 12. The grid map.
  grid_map();

  // 13. Forward differences of the potential on the table nodes [V/m]; the
  // transverse fields carry the gamma of the boost, the longitudinal one
  // the rest-frame step.  With coarse outer lines the next line beyond the
  // last table node is two steps away.
  const double fx = 112.94126 * gam * s.grid3hxi, fy = 112.94126 * gam * s.grid3hyi,
               fz = 112.94126 * s.grid3hzi / gam;
  const double* phi = m.mg_phi.data();
  const int sy = nx, sz = nx * ny;
  for (int k = 1; k <= s.nzf + 1; ++k)
    for (int j = 1; j <= s.nyf + 1; ++j) {
      const double* p = phi + (a + 1 - 1) + sy * (b + j - 1) + sz * (cz + k - 1);
      for (int i = 1; i <= s.nxf + 1; ++i, ++p) {
        s.sc3exg(i, j, k) = (p[0] - p[1]) * fx;
        s.sc3eyg(i, j, k) = (p[0] - p[sy]) * fy;
        s.sc3ezg(i, j, k) = (p[0] - p[sz]) * fz;
      }
    }
  if (coarse) {
    for (int k = 1; k <= s.nzf + 1; ++k)
      for (int j = 1; j <= s.nyf + 1; ++j) s.sc3exg(s.nxf + 1, j, k) *= 0.5;
    for (int k = 1; k <= s.nzf + 1; ++k)
      for (int i = 1; i <= s.nxf + 1; ++i) s.sc3eyg(i, s.nyf + 1, k) *= 0.5;
    for (int j = 1; j <= s.nyf + 1; ++j)
      for (int i = 1; i <= s.nxf + 1; ++i) s.sc3ezg(i, j, s.nzf + 1) *= 0.5;
  }
  // 14. Each component averaged over the four faces around its node, in
  // place (only higher indices are read); the last node of each axis keeps
  // its difference.
  for (int k = 1; k <= s.nzf; ++k)
    for (int j = 1; j <= s.nyf; ++j)
      for (int i = 1; i <= s.nxf; ++i) {
        s.sc3exg(i, j, k) =
            (s.sc3exg(i, j, k) + s.sc3exg(i, j + 1, k) + s.sc3exg(i, j, k + 1) + s.sc3exg(i, j + 1, k + 1)) / 4;
        s.sc3eyg(i, j, k) =
            (s.sc3eyg(i, j, k) + s.sc3eyg(i + 1, j, k) + s.sc3eyg(i, j, k + 1) + s.sc3eyg(i + 1, j, k + 1)) / 4;
        s.sc3ezg(i, j, k) =
            (s.sc3ezg(i, j, k) + s.sc3ezg(i + 1, j, k) + s.sc3ezg(i, j + 1, k) + s.sc3ezg(i + 1, j + 1, k)) / 4;
      }

  // 15. Reference of the reuse rule; the scale factors restart at 1.
  set_reference3d();
  s.ex_scale = s.ey_scale = s.ez3_scale = 1;
  s.scale3_time = vector.t_run;
}

void set_scale3d_mg() { set_scale3d_rule(scale_state.mg3, setup_3dfield_mg, true, 10); }

}  // namespace vorix
