// Stand-ins until the reader of the finite-element solver output lands: a
// deck with a finite-element cavity stops at its set-up naming the cavity's
// file; the field is none, outside every mesh.
#include "vorix/fem/fem_field.h"

#include "vorix/core/femcavity.h"
#include "vorix/core/stop.h"
#include "vorix/parallel/screen.h"

namespace vorix {

void read_fem(std::string& fem_num, int mode, int jf, double& freq) {
  if (fem_stand_in.load) {
    fem_stand_in.load(jf, mode, freq);
    return;
  }
  const auto e = fem_num.find_last_not_of(' ');
  const std::string num = e == std::string::npos ? std::string() : fem_num.substr(0, e + 1);
  say("(/,10X,A,A,/,10X,A,/,10X,'Program stops',/)", "Finite-element cavity fields of FEMOUT.", num,
      "finite-element cavity fields are not available in this version");
  exit_prog();
}

void fem_field_rz(double r, double z, double& er, double& ez, double& bphi, int jf, bool& inside) {
  er = ez = bphi = 0;
  inside = false;
  if (!fem_stand_in.field) return;
  fem_stand_in.field(r, z, er, ez, bphi, inside);
  if (!inside) {
    er = ez = bphi = 0;
    return;
  }
  er /= femcavity.fem_enorm(jf);
  ez /= femcavity.fem_enorm(jf);
  bphi *= femcavity.fem_bnorm(jf);
}

}  // namespace vorix
