// Stand-in until the plasma cavities are built: a deck with a plasma cavity
// that has an a0 map stops here with a message naming the element kind.
#include "vorix/fields/plasma.h"

#include <cstdio>

#include "fortio/format.h"
#include "vorix/parallel/parallel.h"
#include "vorix/core/stop.h"

namespace vorix {

void get_plas_size(const std::string& name, int&, int&, int&) {
  if (is_master())
    fortio::write(stdout, "(/,10X,A,A,/,10X,A,/,10X,'Program stops',/)", "Set-up of cavities: a0 map ", name,
                  "plasma cavities are not available in this version");
  exit_prog();
}

}  // namespace vorix
