// Not built yet: the mirror charges add no field, and the nodes behind the
// tail keep the direct field of the ring grid.
#include "vorix/spch/mirror.h"

#include "vorix/core/spch.h"

namespace vorix {

void mirror_switch_off() {}

// The image of every cell carries no field for now: the superposition
// subtracts zeros.
void mirror_table(int k, double, double, double, double) {
  auto& s = spch;
  for (long j = s.mer_gen.lbound(2); j <= s.mer_gen.ubound(2); ++j) {
    s.mer_gen(k, j) = 0;
    s.mez_gen(k, j) = 0;
  }
}

void mirror_field_ratio() {}

void cathode_start(double, double, double, double) {}

void cathode_start_restore(double, double) {}

void mirror_melange_columns() {}

}  // namespace vorix
