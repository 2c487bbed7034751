// Stand-in until the finite-element cavities are built: a deck with such a
// cavity stops here with a message naming the element kind.
#include "vorix/fields/fem_cavity.h"

#include <cstdio>

#include "fortio/format.h"
#include "vorix/parallel/parallel.h"
#include "vorix/core/stop.h"

namespace vorix {

void get_fem_size(const std::string& name, int&, int&, int&) {
  if (is_master())
    fortio::write(stdout, "(/,10X,A,A,/,10X,A,/,10X,'Program stops',/)", "Set-up of cavities: ", name,
                  "finite-element cavities are not available in this version");
  exit_prog();
}

}  // namespace vorix
