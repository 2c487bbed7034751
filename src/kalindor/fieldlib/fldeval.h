// Field evaluation of the bunch at one observation point: projection onto
// the path, the flags of the longitudinal integration, the expansion values
// at the projection and the field of the line charge with its images.
//
// The line charge on the curved path is integrated with its near-field
// expansion (fldint.h); with a transverse convolution the kernel of the
// sub-bunch's profile (fldconv.h) replaces the thin line's singular part.
#pragma once

#include <string_view>

#include "kalindor/fieldlib/fldcom.h"

namespace kalindor {

// Projection of r onto the path between slow and shigh: the nearest path
// point, found by the minimiser from the previous projection and refined by
// one Newton step; tol is the minimiser's tolerance factor.  fldprg returns
// s_p, the distance d_p, the path record at s_p and the velocity factor there.
void fldprj(const Vec3& r, double slow, double shigh, double tol);
void fldprg(double& s_p, double& d_p, Path11& record, double& beta_p);
// The stored observation point becomes r, its distance to the stored path
// point recomputed.
void prjobs(const Vec3& r);
// Distance from the path point at s to the observation point, and its
// derivative along s; the minimiser's tolerance at coordinate x.
void prjdst(double s, double& f, double& df);
double prjtol(double x);

// Retardation limits of the observation point r at time t: s1, the first
// path coordinate in [s_lo, s_hi] whose emission at dt before the bunch's
// passage reaches r, and s2 for dt after it, the vertical separation widened
// (s1) or narrowed (s2) by h; roots to the absolute tolerance tol, sources
// before s_lo on the straight continuation of the path.  f12get returns them.
void f12ini(double t, const Vec3& r, double s_lo, double s_hi, double dt, double h, double tol);
void f12get(double& s1, double& s2);
// The retardation condition of the limit being sought and its derivative.
void s12ret(double s, double& f, double& df);

// cos(pi/2 x / xmax): the taper of the image weights.
double fcosw(double x, double xmax);
// The field at (t, r) of the line charge moving uniformly along the straight
// line through the path point at s_e, with its line density (quantity 15 is
// left 0).
void fldlin(double t, const Vec3& r, double gamma_p, const Vec3& t_p, Fld15& R, double s_e);
// The summed field of the images j0..n of that line (vertical offsets
// +-j hc, sign (-1)^j, weight fcosw(j hc, hmax)); the line must be
// horizontal.
void fldlmi(double t, const Vec3& r, double gamma_p, const Vec3& t_p, Fld15& R, double s_e, int j0, int n,
            double hc, double hmax);

// Flags of the longitudinal integration: "notalman", "nogamma2", "extract"
// (set when the value is true); another name prints and changes nothing.
void ziflag(std::string_view name, bool value);

// The field of one line charge on the curved path at (t, r): image 0 the
// bunch itself, 1 a shielding image.
void fldcrv(double t, const Vec3& r, double gamma_p, const Vec3& t_p, Fld15& R, int image);
// The 15 field quantities of the bunch and its images at (t, r).
void fldcal(double t, const Vec3& r, double gamma_p, const Vec3& t_p, Fld15& R, double hc, double hmax,
            bool zsymmetry);

// The expansion values the transverse kernels read: the line density's
// observation-time coefficients lambda_a, lambda_b, lambda_c (coefficients
// 11, 12, 13), gamma_p, the reference length a (coefficient 17), the offset
// rho of the observation point from the tangent line (27-29), the tangent t_p
// (21-23), the perpendicular curvature kappa_perp (24-26), and the flags
// nogamma2 and notalman of the longitudinal integration.
void expget(double& lambda_a, double& lambda_b, double& lambda_c, double& gamma_p, double& a, Vec3& rho,
            Vec3& t_p, Vec3& kappa_perp, bool& nogamma2, bool& notalman);

}  // namespace kalindor
