#include "kalindor/forces/forces.h"

#include "kalindor/driver/layer_standin.h"

namespace kalindor {

void frcini(int& err) { err = 0; }

void force(int& err) { skip_layer("forces", err); }

// Stand-in until the sub-bunch methods land: no share to compute.
void frcims(int&, fortio::Array<double, 2>&, fortio::Array<int, 2>&, double&,
            fortio::Array<double, 2>&, int& err) {
  err = 0;
}

}  // namespace kalindor
