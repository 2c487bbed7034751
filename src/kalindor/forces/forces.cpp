#include "kalindor/forces/forces.h"

#include "kalindor/driver/fileio.h"
#include "kalindor/driver/layer_standin.h"
#include "kalindor/driver/ptccom.h"

namespace kalindor {

void frcini(int& err) {
  frccom.frctyp = frc_none;
  frccom.frccnt.fill(0);
  frccom.par1 = frccom.par2 = frccom.par3 = frccom.par4 = frccom.par5 = 0;
  err = 0;
}

void force(int& err) { skip_layer("forces", err); }

// Until the force methods land every evaluation gives zero forces.
void forcei(int method, fortio::Array<double, 2>& xph, fortio::Array<int, 2>&, double time,
            fortio::Array<double, 2>& forces, int& err) {
  err = 0;
  const int n = ptccom.npart;
  if (method >= 1 && method <= 5) frccom.frccnt[static_cast<std::size_t>(method - 1)] += 1;
  if (frchok.hook) {
    frchok.hook(method, xph, time, forces, n, err);
  } else {
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= 3; ++j) forces(j, i) = 0;
  }
  if (err != 0) fimsg("error in forcei");
}

// Stand-in until the sub-bunch methods land: no share to compute.
void frcims(int&, fortio::Array<double, 2>&, fortio::Array<int, 2>&, double&,
            fortio::Array<double, 2>&, int& err) {
  err = 0;
}

}  // namespace kalindor
