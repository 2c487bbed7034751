// The 3D space-charge field at a point: into the rest frame and onto the
// grid, trilinear in the rest-frame field tables, scaled by the reuse
// factors and turned into the laboratory E and c*B.
#include "vorix/spch3d/interpolate.h"

#include <cstddef>
#include <cstdio>

#include "vorix/core/contrl.h"
#include "vorix/core/grid.h"
#include "vorix/core/spch3d.h"
#include "vorix/core/store.h"
#include "vorix/parallel/screen.h"

namespace vorix {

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
  const auto& b = s.b_mat;
  const double r0 = b(1, 1) * xrel + b(1, 2) * yrel + b(1, 3) * zrel - s.xgmi;
  const double r1 = b(2, 1) * xrel + b(2, 2) * yrel + b(2, 3) * zrel - s.ygmi;
  const double r2 = b(3, 1) * xrel + b(3, 2) * yrel + b(3, 3) * zrel - s.zgmi;
  const auto& g = s.g_mat;
  const double g1 = g(1, 1) * r0 + g(1, 2) * r1 + g(1, 3) * r2;
  const double g2 = g(2, 1) * r0 + g(2, 2) * r1 + g(2, 3) * r2;
  const double g3 = g(3, 1) * r0 + g(3, 2) * r1 + g(3, 3) * r2;
  // On the grid when 1 <= ix < NXF (ix the integer part of g1 toward zero,
  // plus 1); tested before the conversion, so a value that is not a number
  // counts as off the grid.
  if (!(g1 > -1 && g1 < s.nxf - 1 && g2 > -1 && g2 < s.nyf - 1 && g3 > -1 && g3 < s.nzf - 1)) {
    field.fill(0.0);
    if (vector.iyvec.size() >= 3 && vector.iyvec(3) >= 2 && !contrl.l_trans_prep) {
      say_list("WARNING: particle outside grid");
      contrl.l_new_field = true;
      grid.l_bunch_changed = true;
    }
    return;
  }
  const int ix = static_cast<int>(g1) + 1, iy = static_cast<int>(g2) + 1, iz = static_cast<int>(g3) + 1;
  const double fx = g1 - (ix - 1), fy = g2 - (iy - 1), fz = g3 - (iz - 1);
  // The three tables have one shape: node (ix, iy, iz) lies at one offset in
  // each, its neighbours one step along x, y and z further on.
  const long sy = s.sc3exg.extent(1), sz = sy * s.sc3exg.extent(2);
  const std::ptrdiff_t at = &s.sc3exg(ix, iy, iz) - s.sc3exg.data();
  auto trilinear = [&](const fortio::Array<double, 3>& table) {
    const double* t = table.data() + at;
    auto layer = [&](const double* c) {
      return (1 - fy) * ((1 - fx) * c[0] + fx * c[1]) + fy * ((1 - fx) * c[sy] + fx * c[sy + 1]);
    };
    return (1 - fz) * layer(t) + fz * layer(t + sz);
  };
  const double ex = s.ex_scale * trilinear(s.sc3exg);
  const double ey = s.ey_scale * trilinear(s.sc3eyg);
  const double ez = s.ez3_scale * trilinear(s.sc3ezg);
  const auto& f = s.field_mat;
  for (int m = 1; m <= 6; ++m) field[m - 1] = f(m, 1) * ex + f(m, 2) * ey + f(m, 3) * ez;
}

}  // namespace vorix
