// The RF field of the stored resonant mode of a finite-element data set at
// a point (r, z) of the solver's frame: the element that holds the point,
// found through the hash, and the derivatives of its cubic fit
// w(xi, eta) through the element's map: Er = -(dw/dz)/(fem_enorm r),
// Ez = (dw/dr)/(fem_enorm r), Bphi = fem_bnorm w/r.
#pragma once

namespace vorix {

// Er, Ez and Bphi of data set jf at (r, z); inside tells whether an element
// holds the point (outside all three are 0).  On the axis (r = 0) the point
// is taken at r = 1e-05 m for Ez, and Er = Bphi = 0.
void fem_field_rz(double r, double z, double& er, double& ez, double& bphi, int jf, bool& inside);

// The field on straight triangle it of data set jf at (r, z); a triangle of
// zero area gives zero fields.
void tri_fields_fit(int it, int jf, double r, double z, double& er, double& ez, double& bphi);

// The field on curved element k of data set jf at radius r, for the local
// coordinates xsi, eta that in_curved has just left in act_par; a map whose
// Jacobian vanishes there gives zero fields.
void cur_fields_fit(int k, int jf, double r, double& er, double& ez, double& bphi);

// w, dw/dx and dw/dy of the cubic in fit_coef at (x, y) = (xi, eta).
void get_wurzel(double& w, double& wx, double& wy, double x, double y);

// dz/deta, dz/dxi, dr/deta and dr/dxi of the curved element's map in
// act_par at (xsi, eta).
void get_dzeta(double& dzeta, double& dzxsi, double& dreta, double& drxsi);

}  // namespace vorix
