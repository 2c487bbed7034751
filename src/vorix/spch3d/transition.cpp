// The transition zone: the ring grid holds the field of the particles behind
// "Z_TRANS", the 3D tables (FFT or multigrid) that of the particles in
// front; each table gets the other part's field added at its own nodes.
#include "vorix/spch3d/transition.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/grid.h"
#include "vorix/core/spch.h"
#include "vorix/core/spch3d.h"
#include "vorix/core/store.h"
#include "vorix/spch/space_charge.h"
#include "vorix/spch/splines.h"
#include "vorix/spch3d/fft_field.h"
#include "vorix/spch3d/interpolate.h"
#include "vorix/spch3d/multigrid_field.h"

namespace vorix {

namespace {

// Step 2: the head's 3D field at every ring node, taken at 45 degrees
// azimuth, added to the tail's ring field into er_gen, ez_gen.
void head_onto_rings() {
  Spch& s = spch;
  constexpr double c = 0.7071067811865475;
  std::array<double, 6> f{};
  for (int j = -2; j <= grid.nlong + 2; ++j) {
    const double z = s.z_binc(1, j);
    for (int i = 1; i <= grid.nrad + 2; ++i) {
      const double xy = s.r_binc(1, i) * c;
      scgridinterpolate(xy, xy, z, f);
      s.er_gen(i, j) = s.er(i, j) + (f[0] + f[1]) * c;
      s.ez_gen(i, j) = s.ez(i, j) + f[2];
    }
  }
}

// Step 3: the tail's splines over the last intervals at the head end, so
// that nodes of the 3D grid in front of the ring grid see the tail field.
void head_end_splines() {
  Spch& s = spch;
  const int n = grid.nlong;
  for (int i = 1; i <= grid.nrad + 2; ++i) {
    for (auto [t, c] : {std::pair{&s.er, &s.c_er}, std::pair{&s.ez, &s.c_ez}}) {
      const auto& x = *t;
      z_qspline(*c, x(i, n + 1), x(i, n + 2), x(i, n + 3), i, n + 2);
      for (int j = n; j <= n + 1; ++j) z_spline(*c, x(i, j - 1), x(i, j), x(i, j + 1), x(i, j + 2), i, j);
    }
  }
}

// The 3D field-table nodes as the tail-field step sees them: node (i, j, k)
// at o + (i - 1) e_x + (j - 1) e_y + (k - 1) e_z in the tables' own frame,
// which moves with beta*gamma p relative to the laboratory (p = 0 for
// tables held in the laboratory frame); k0 is the plane at or just behind
// "Z_TRANS".
struct NodeFrame {
  double o[3] = {0, 0, 0};
  double edge[3][3] = {};  // edge[a][b]: component a of the step along grid index b
  double gam = 1;
  double binv[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // tables' frame to laboratory displacement
  double un[3] = {0, 0, 1};                               // direction of the boost
  int k0 = 0;

  void boost(const double p[3]) {
    const double p2 = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
    gam = std::sqrt(1 + p2);
    // Inverse boost: the laboratory displacement from the rest-frame one
    // shrinks the component along the momentum by 1/gamma.
    const double vb = p2 != 0 ? (1 / gam - 1) / p2 : 0;
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) binv[a][b] = (a == b ? 1.0 : 0.0) + vb * p[a] * p[b];
    for (int a = 0; a < 3; ++a) un[a] = gam > 1 ? p[a] / std::sqrt(p2) : (a == 2 ? 1.0 : 0.0);
  }
  void lab(const double r[3], double out[3]) const {
    for (int a = 0; a < 3; ++a) out[a] = binv[a][0] * r[0] + binv[a][1] * r[1] + binv[a][2] * r[2];
  }
};

// Step 5: the ring field of the tail added to the 3D nodes in front of the
// plane.  Each node is taken to its laboratory position relative to the
// centre and the laboratory ring field there is turned into the tables'
// frame (the component along the boost unchanged, the transverse part
// divided by gamma).  Without a boost both are the identity.
void tail_onto_3d(const NodeFrame& f) {
  Spch3d& s = spch3d;
  const auto& e3 = f.edge;
  const double* un = f.un;
  double er, efi, ez, br, bfi, bz;
  // Planes behind the table's first are none of its own.
  for (int k = std::max(f.k0 + 1, 1); k <= s.nzf; ++k)
    for (int j = 1; j <= s.nyf; ++j)
      for (int i = 1; i <= s.nxf; ++i) {
        double r[3], d[3];
        for (int a = 0; a < 3; ++a) r[a] = f.o[a] + (i - 1) * e3[a][0] + (j - 1) * e3[a][1] + (k - 1) * e3[a][2];
        f.lab(r, d);
        const double R = std::sqrt(d[0] * d[0] + d[1] * d[1]);
        getsp_ch(d[2], R, er, efi, ez, br, bfi, bz);
        const double e[3] = {R > 0 ? d[0] * er / R : 0.0, R > 0 ? d[1] * er / R : 0.0, ez};
        const double el = e[0] * un[0] + e[1] * un[1] + e[2] * un[2];
        double add[3];
        for (int a = 0; a < 3; ++a) add[a] = el * un[a] + (e[a] - el * un[a]) / f.gam;
        s.sc3exg(i, j, k) += add[0];
        s.sc3eyg(i, j, k) += add[1];
        s.sc3ezg(i, j, k) += add[2];
      }
}

// The FFT tables hold the rest-frame field at rest-frame nodes (boost
// axes): the boost from field_mat, the cell edges from the inverse of the
// grid map, and the planes in front of "Z_TRANS" judged by their
// laboratory z.  False when the map gives no usable grid.
bool fft_frame(NodeFrame& f) {
  const Spch3d& s = spch3d;
  const auto& fm = s.field_mat;
  const double p[3] = {fm(6, 2), fm(4, 3), fm(5, 1)};
  f.boost(p);
  const auto& g = s.g_mat;
  const double det = g(1, 1) * (g(2, 2) * g(3, 3) - g(2, 3) * g(3, 2)) - g(1, 2) * (g(2, 1) * g(3, 3) - g(2, 3) * g(3, 1)) +
                     g(1, 3) * (g(2, 1) * g(3, 2) - g(2, 2) * g(3, 1));
  if (!(det != 0) || !std::isfinite(det)) return false;
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      const int r0 = (b + 1) % 3 + 1, r1 = (b + 2) % 3 + 1, c0 = (a + 1) % 3 + 1, c1 = (a + 2) % 3 + 1;
      f.edge[a][b] = (g(r0, c0) * g(r1, c1) - g(r0, c1) * g(r1, c0)) / det;
    }
  f.o[0] = s.xgmi, f.o[1] = s.ygmi, f.o[2] = s.zgmi;
  const double ez_dir[3] = {f.edge[0][2], f.edge[1][2], f.edge[2][2]};
  double o_lab[3], dz_lab[3];
  f.lab(f.o, o_lab);
  f.lab(ez_dir, dz_lab);
  if (!(dz_lab[2] > 0)) return false;
  f.k0 = transition_plane(grid.z_trans - emitt.zmean(0), o_lab[2], 1 / dz_lab[2]);
  return true;
}

// The multigrid tables hold laboratory fields on a laboratory grid relative
// to the centre, with plain steps along the axes.
NodeFrame mg_frame() {
  const Spch3d& s = spch3d;
  NodeFrame f;
  f.o[0] = s.xgmi, f.o[1] = s.ygmi, f.o[2] = s.zgmi;
  f.edge[0][0] = s.grid3hx, f.edge[1][1] = s.grid3hy, f.edge[2][2] = 1 / s.grid3hzi;
  f.k0 = transition_plane(grid.z_trans - emitt.zmean(0), s.zgmi, s.grid3hzi);
  return f;
}

}  // namespace

int transition_plane(double zt, double zgmi, double grid3hzi) {
  // "Z_TRANS" on a plane (the multigrid grid of the mixed state puts one
  // there) comes out of the grid's extents with rounding errors: a quotient
  // within a billionth of a cell of a whole number counts as on that plane,
  // so that the plane on "Z_TRANS" never takes the tail field by rounding.
  const double q = (zt - zgmi) * grid3hzi;
  const double k = std::round(q);
  return static_cast<int>(std::abs(q - k) <= 1e-9 ? k : std::trunc(q)) + 1;
}

void add_fields_a() {
  Contrl& c = contrl;
  if (!c.l2d_3d && !c.l2d_3dmg) return;
  Spch& s = spch;
  Spch3d& s3 = spch3d;
  FieldProbe probe;
  // 1. The 3D field of the particles in front of "Z_TRANS", on a grid that
  // spans the whole bunch.
  if (c.l2d_3d) setup_3dfield();
  if (c.l2d_3dmg) setup_3dfield_mg();
  const bool head_field = !c.l_few_part;
  if (!head_field) {
    // No 3D grid at all (a bunch without extent): the tables hold no field,
    // the tail keeps its ring field.  Five or fewer particles in front of
    // the plane still get a grid, with no charge on it, and its nodes the
    // tail field.
    s3.sc3exg.fill(0);
    s3.sc3eyg.fill(0);
    s3.sc3ezg.fill(0);
    c.l_few_part = false;
  }
  // 2. Head field onto the ring nodes.  er_gen, ez_gen served the passes
  // as the cell tables: they start as the tail field, so that the columns
  // beyond the nodes keep it through the copy of step 6.
  std::copy(s.er.data(), s.er.data() + s.er.size(), s.er_gen.data());
  std::copy(s.ez.data(), s.ez.data() + s.ez.size(), s.ez_gen.data());
  if (head_field) head_onto_rings();
  // 3.-4. Tail splines at the head end; the ring field as computed.
  head_end_splines();
  s.er_scale = 1;
  s.ez_scale = 1;
  // 5. Tail field onto the 3D nodes in front of the plane.
  if (head_field) {
    NodeFrame f = c.l2d_3d ? NodeFrame{} : mg_frame();
    if (!c.l2d_3d || fft_frame(f)) tail_onto_3d(f);
  }
  // 6. The combined field into the ring tables.
  std::copy(s.er_gen.data(), s.er_gen.data() + s.er_gen.size(), s.er.data());
  std::copy(s.ez_gen.data(), s.ez_gen.data() + s.ez_gen.size(), s.ez.data());
}

}  // namespace vorix
