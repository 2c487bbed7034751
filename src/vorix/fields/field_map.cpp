// Stand-ins until the 3D field maps are built: a deck with a 3D-map cavity
// stops here with a message naming the element kind.
#include "vorix/fields/field_map.h"

#include <cstdio>

#include "fortio/format.h"
#include "vorix/parallel/parallel.h"
#include "vorix/core/stop.h"

namespace vorix {
namespace {

[[noreturn]] void not_available(const char* kind, int j) {
  if (is_master())
    fortio::write(stdout, "(/,10X,A,I4,A,A,A,/,10X,'Program stops',/)", "Set-up of cavities: element", j,
                  " cannot be set up, ", kind, " are not available in this version");
  exit_prog();
}

}  // namespace

void get_maf_size(const std::string&, int&, int&, int&, int&, int j) { not_available("3D field maps", j); }

void get_eqd_size(const std::string&, int&, int&, int&, int&, int j) {
  not_available("equidistant 3D field maps", j);
}

}  // namespace vorix
