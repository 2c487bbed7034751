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

// The cubic of fit_coef and its two derivatives at (x, y), inline for the
// evaluations of every particle.
inline void cubic(double& w, double& wx, double& wy, double x, double y) {
  const auto& c = fitpar.fit_coef;
  w = c(1) + c(2) * x + c(3) * y + c(4) * x * x + c(5) * x * y + c(6) * y * y + c(7) * x * x * x +
      c(8) * x * x * y + c(9) * x * y * y + c(10) * y * y * y;
  wx = c(2) + 2 * c(4) * x + c(5) * y + 3 * c(7) * x * x + 2 * c(8) * x * y + c(9) * y * y;
  wy = c(3) + c(5) * x + 2 * c(6) * y + c(8) * x * x + 2 * c(9) * x * y + 3 * c(10) * y * y;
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
    tri_fields_fit(e, jf, rp, z, er, ez, bphi);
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
  a.xsi = (dz3 * (r - a.act_r(1)) - dr3 * (z - a.act_z(1))) / d;
  a.eta = ((z - a.act_z(1)) * dr2 - (r - a.act_r(1)) * dz2) / d;
  double w, wxi, weta;
  cubic(w, wxi, weta, a.xsi, a.eta);
  er = (dr3 * wxi - dr2 * weta) / (fm.fem_enorm(jf) * d * r);
  ez = (dz3 * wxi - dz2 * weta) / (fm.fem_enorm(jf) * d * r);
  bphi = fm.fem_bnorm(jf) * w / r;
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
