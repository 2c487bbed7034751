// Density monitor: the charge density at the bunch centre inside five
// concentric spheres of radius "S_RAD" times 1, 1/2, 1/4, 1/8 and 1/16, one
// row of ".Density." per time step.  During a scan whose figure of merit is
// taken at its extreme along the beam line the values feed the scan instead.
#include <array>
#include <cmath>
#include <string>

#include "fortio/format.h"
#include "vorix/core/emitt.h"
#include "vorix/core/input.h"
#include "vorix/core/scanning.h"
#include "vorix/core/steer.h"
#include "vorix/core/store.h"
#include "vorix/diag/emittance.h"
#include "vorix/core/filenames.h"
#include "vorix/core/units.h"
#include "vorix/core/state.h"
#include "vorix/parallel/chunk_sums.h"
#include "vorix/parallel/parallel.h"
#include "vorix/study/scan.h"

namespace vorix {

namespace {
// The counts and charges inside the spheres, chunk by chunk of the store.
struct DensitySums {
  ChunkSums<10> sums;
};
VORIX_BLOCK(DensitySums, density_sums)
}  // namespace

void density_monitor() {
  Emitt& e = emitt;
  const Vector& v = vector;
  double radius[5];
  for (int j = 0; j < 5; ++j) radius[j] = input.s_rad / static_cast<double>(1 << j);
  const double xm = e.xmean(0), ym = e.ymean(0), zm = e.zmean(0);
  ChunkSums<10>& sums = density_sums.sums;
  const int n = input.n_part;
  sums.start(n);
  for (int k = own_first(); k <= own_last(n); ++k) {
    const int status = v.ivec(3, k);
    if (status < -100 || status > 100 || !steer.stat(2, status)) continue;
    const double dx = v.pvec(1, k) - xm, dy = v.pvec(2, k) - ym, dz = v.pvec(3, k) - zm;
    const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double q = std::abs(v.pvec(8, k));
    std::array<double, 10> in{};  // counts, then charges, of the spheres that hold the particle
    for (int j = 0; j < 5 && r <= radius[j]; ++j) {
      in[j] = 1;
      in[5 + j] = q;
    }
    sums.add(k, in);
  }
  const std::array<double, 10> t = sums.total();
  const double* supa = t.data();
  const double* suq = t.data() + 5;
  // 4.188790329622343 is 4 pi / 3.
  for (int j = 0; j < 5; ++j) e.dens(j + 1) = suq[j] * 1e-9 / (4.188790329622343 * radius[j] * radius[j] * radius[j]);
  if (scanning.l_zwindow) {
    update_scan();
    return;
  }
  if (!is_master()) return;
  const std::string row = fortio::format("(1P,12E12.4)", zm, v.t_run, supa[0], e.dens(1), supa[1], e.dens(2), supa[2],
                                         e.dens(3), supa[3], e.dens(4), supa[4], e.dens(5));
  if (!write_table_row(unit_density, row)) stop_writing("Error writing density data", filenames.density_file);
}

}  // namespace vorix
