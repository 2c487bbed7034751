/*
 * Stores the switches of the longitudinal integration in the shared block and hands the transverse
 * kernels the expansion fldexp left there, so fldexp must run first for each observation point.
 */
#include "kalindor/fieldlib/fldeval.h"

#include <cmath>
#include <string>

#include "kalindor/fieldlib/fldlib.h"

namespace kalindor {

// Trailing blanks are dropped, so a padded name still matches; otherwise the comparison is exact.
void ziflag(std::string_view name, bool value) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  auto& f = fldcom;
  if (name == "notalman")
    f.zi_notalman = value;
  else if (name == "nogamma2")
    f.zi_nogamma2 = value;
  else if (name == "extract")
    f.zi_extract = value;
  else
    flderr("error in fld_z_int/ziflag: " + std::string(name) + " unknown");
}

void expget(double& lambda_a, double& lambda_b, double& lambda_c, double& gamma_p, double& a, Vec3& rho,
            Vec3& t_p, Vec3& kappa_perp, bool& nogamma2, bool& notalman) {
  const auto& f = fldcom;
  // fldexp stores these three negated, and leaves them 0 where it makes no observation-time
  // expansion.
  lambda_a = f.coef(11);
  lambda_b = f.coef(12);
  lambda_c = f.coef(13);
  gamma_p = f.ev_gamma;
  a = f.coef(17);
  for (int i = 0; i < 3; ++i) {
    rho[i] = f.coef(27 + i);
    t_p[i] = f.coef(21 + i);
    kappa_perp[i] = f.coef(24 + i);
  }
  nogamma2 = f.zi_nogamma2;
  notalman = f.zi_notalman;
}

}  // namespace kalindor
