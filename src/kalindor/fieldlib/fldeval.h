// Field evaluation of the bunch at one observation point: projection onto
// the path, the flags of the longitudinal integration, the expansion values
// at the projection and the field of the line charge with its images.
//
// Today the projection takes the path point at its start coordinate (the
// previous projection, or the middle of the path), and fldcal gives a zero
// field; the transverse kernels read the expansion values stored in fldcom.
#pragma once

#include <string_view>

#include "kalindor/fieldlib/fldcom.h"

namespace kalindor {

// Projection of r onto the path between slow and shigh; tol is the
// minimiser's tolerance factor.  fldprg returns s_p, the distance d_p, the
// path record at s_p and the velocity factor there.
void fldprj(const Vec3& r, double slow, double shigh, double tol);
void fldprg(double& s_p, double& d_p, Path11& record, double& beta_p);

// Flags of the longitudinal integration: "notalman", "nogamma2", "extract"
// (set when the value is true); another name prints and changes nothing.
void ziflag(std::string_view name, bool value);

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
