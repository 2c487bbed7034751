// Field evaluation on straight and curved elements of a finite-element data
// set.  Runs for every particle in a FEM cavity at every Runge-Kutta stage:
// one cell of the hash is searched, the likeliest element first.
#include "vorix/fem/field.h"

#include "vorix/core/act_par.h"
#include "vorix/core/femcavity.h"
#include "vorix/core/fitpar.h"
#include "vorix/fem/hash.h"

namespace vorix {
namespace {

constexpr double axis_radius = 1e-05;  // where the field on the axis is taken [m]

// The cubic of the coefficients c[0..9] and its two derivatives at (x, y),
// inline for the evaluations of every particle.
inline void cubic(const double* c, double& w, double& wx, double& wy, double x, double y) {
  w = c[0] + c[1] * x + c[2] * y + c[3] * x * x + c[4] * x * y + c[5] * y * y + c[6] * x * x * x +
      c[7] * x * x * y + c[8] * x * y * y + c[9] * y * y * y;
  wx = c[1] + 2 * c[3] * x + c[4] * y + 3 * c[6] * x * x + 2 * c[7] * x * y + c[8] * y * y;
  wy = c[2] + c[4] * x + 2 * c[5] * y + c[7] * x * x + 2 * c[8] * x * y + 3 * c[9] * y * y;
}

inline void cubic(double& w, double& wx, double& wy, double x, double y) {
  cubic(&fitpar.fit_coef(1), w, wx, wy, x, y);
}

// The field on a straight triangle with corner 1 at (r1, z1), the sides
// s[0..3] = r2 - r1, z2 - z1, r3 - r1, z3 - z1 and the determinant s[4] /= 0,
// for the cubic c[0..9]; leaves the local coordinates of (r, z) in xsi, eta.
inline void tri_field(double r1, double z1, const double* s, const double* c, double enorm, double bnorm, double r,
                      double z, double& er, double& ez, double& bphi, double& xsi, double& eta) {
  const double dr2 = s[0], dz2 = s[1], dr3 = s[2], dz3 = s[3], d = s[4];
  xsi = (dz3 * (r - r1) - dr3 * (z - z1)) / d;
  eta = ((z - z1) * dr2 - (r - r1) * dz2) / d;
  double w, wxi, weta;
  cubic(c, w, wxi, weta, xsi, eta);
  er = (dr3 * wxi - dr2 * weta) / (enorm * d * r);
  ez = (dz3 * wxi - dz2 * weta) / (enorm * d * r);
  bphi = bnorm * w / r;
}

// The field of curved element k at radius r with fit_coef and the local
// coordinates in place.
void curved_field(int jf, double r, double& er, double& ez, double& bphi) {
  const Femcavity& fm = femcavity;
  double dzeta, dzxsi, dreta, drxsi, wp, dwxsi, dweta;
  get_dzeta(dzeta, dzxsi, dreta, drxsi);
  cubic(wp, dwxsi, dweta, act_par.xsi, act_par.eta);
  const double jac = drxsi * dzeta - dreta * dzxsi;
  if (jac == 0) {  // a folded map: no field, as on a triangle of zero area
    er = ez = bphi = 0;
    return;
  }
  er = (dreta * dwxsi - drxsi * dweta) / (fm.fem_enorm(jf) * r * jac);
  ez = (dzeta * dwxsi - dzxsi * dweta) / (fm.fem_enorm(jf) * r * jac);
  bphi = fm.fem_bnorm(jf) * wp / r;
}

void load_curved_fit(int k, int jf) {
  for (int c = 1; c <= 10; ++c) fitpar.fit_coef(c) = femcavity.fit_curves(k, c, jf);
}

}  // namespace

void fem_field_rz(double r, double z, double& er, double& ez, double& bphi, int jf, bool& inside) {
  const bool on_axis = r == 0;
  const double rp = on_axis ? axis_radius : r;
  const int e = find_element(rp, z, jf);
  inside = e != 0;
  if (e > 0) {
    // The triangle's record made with the hash: the same corners, sides,
    // determinant and fit as tri_fields_fit takes from the element tables.
    const Femcavity& fm = femcavity;
    const double* g = fm.tri_pack.data() + tri_pack_size * (fm.tri_pack.extent(2) * (jf - 1) + (e - 1));
    if (g[10] == 0) {
      er = ez = bphi = 0;
    } else {
      double xsi, eta;
      tri_field(g[3], g[0], g + 6, g + 11, fm.fem_enorm(jf), fm.fem_bnorm(jf), rp, z, er, ez, bphi, xsi, eta);
    }
  } else if (e < 0) {
    load_curved_fit(-e, jf);
    curved_field(jf, rp, er, ez, bphi);
  } else {
    er = ez = bphi = 0;
  }
  if (on_axis) er = bphi = 0;
}

void tri_fields_fit(int it, int jf, double r, double z, double& er, double& ez, double& bphi) {
  const Femcavity& fm = femcavity;
  ActPar& a = act_par;
  for (int c = 1; c <= 3; ++c) {
    a.act_r(c) = fm.fit_t_rpos(it, c, jf);
    a.act_z(c) = fm.fit_t_zpos(it, c, jf);
  }
  const double dr2 = a.act_r(2) - a.act_r(1), dz2 = a.act_z(2) - a.act_z(1);
  const double dr3 = a.act_r(3) - a.act_r(1), dz3 = a.act_z(3) - a.act_z(1);
  a.act_a(1, 1) = dr2;
  a.act_a(2, 1) = dz2;
  a.act_a(1, 2) = dr3;
  a.act_a(2, 2) = dz3;
  const double d = dr2 * dz3 - dr3 * dz2;
  if (d == 0) {
    er = ez = bphi = 0;
    return;
  }
  for (int c = 1; c <= 10; ++c) fitpar.fit_coef(c) = fm.fit_triang(it, c, jf);
  const double sides[5] = {dr2, dz2, dr3, dz3, d};
  tri_field(a.act_r(1), a.act_z(1), sides, &fitpar.fit_coef(1), fm.fem_enorm(jf), fm.fem_bnorm(jf), r, z, er, ez,
            bphi, a.xsi, a.eta);
}

void cur_fields_fit(int k, int jf, double r, double& er, double& ez, double& bphi) {
  load_curved_fit(k, jf);
  curved_field(jf, r, er, ez, bphi);
}

void get_wurzel(double& w, double& wx, double& wy, double x, double y) { cubic(w, wx, wy, x, y); }

void get_dzeta(double& dzeta, double& dzxsi, double& dreta, double& drxsi) {
  const ActPar& a = act_par;
  const double xi = a.xsi, eta = a.eta, s = 1 - xi - eta;
  const double pr = a.act_cb(1) + a.act_cb(2) * eta, pz = a.act_cb(3) + a.act_cb(4) * eta;
  drxsi = (a.act_r(2) - a.act_r(1)) - eta * pr;
  dreta = (a.act_r(3) - a.act_r(1)) - eta * pr + s * (pr + a.act_cb(2) * eta);
  dzxsi = (a.act_z(2) - a.act_z(1)) - eta * pz;
  dzeta = (a.act_z(3) - a.act_z(1)) - eta * pz + s * (pz + a.act_cb(4) * eta);
}

}  // namespace vorix
