#include "kalindor/forces/subbunch.h"

#include "kalindor/driver/fileio.h"
#include "kalindor/fieldlib/fldlib.h"
#include "kalindor/forces/gmesh.h"

namespace kalindor {

// The sub-bunch methods are not built yet: the forces layer refuses them, and
// an evaluation that still asks for one fails instead of giving zero forces.
void force2(fortio::Array<double, 2>&, fortio::Array<int, 2>&, double, fortio::Array<double, 2>&, int& err) {
  fimsg("force method csr_p_to_p is not available in this version");
  err = 1;
  fimsg("error in force2");
}

void force3(fortio::Array<double, 2>&, fortio::Array<int, 2>&, double, fortio::Array<double, 2>&, int& err) {
  fimsg("force methods csr_p_to_m, csr_g_to_p, csr_g_to_m are not available in this version");
  err = 1;
  fimsg("error in force3");
}

void grnpnt(const double point[2], double field[2], double& bz) {
  const auto& g = grncom;
  const Vec3 r{point[0], point[1], 0};
  const Vec3 n{g.cdir[0], g.cdir[1], g.cdir[2]};
  std::array<double, 14> F;
  fldfrc(g.ctime, r, g.cgamma, n, F);
  field[0] = F[0];
  field[1] = F[1];
  bz = F[5];
}

}  // namespace kalindor
