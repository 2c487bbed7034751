// Stand-in until the lasers are built: a deck that switches them on stops here
// with a message naming the element kind.
#include "vorix/fields/laser.h"

#include <cstdio>

#include "fortio/format.h"
#include "vorix/parallel/parallel.h"
#include "vorix/core/stop.h"

namespace vorix {

void readl(int& j) {
  if (is_master())
    fortio::write(stdout, "(/,10X,A,I4,A,/,10X,'Program stops',/)", "Set-up of lasers: element", j,
                  " cannot be set up, lasers are not available in this version");
  exit_prog();
}

// No laser is set up yet: no point lies in a laser field.
void getl(double, double, double, double& ex, double& ey, double& ez, double& bx, double& by,
          double& bz, double, int& j) {
  j = 0;
  ex = ey = ez = bx = by = bz = 0;
}

void get_map_size(const std::string& name, int&, int&, int&, int&) {
  if (is_master())
    fortio::write(stdout, "(/,10X,A,A,/,10X,A,/,10X,'Program stops',/)", "Set-up of lasers: field map ", name,
                  "laser field maps are not available in this version");
  exit_prog();
}

}  // namespace vorix
