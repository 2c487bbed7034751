// Stand-in until the apertures are built: a deck that switches them on stops here
// with a message naming the element kind.
#include "vorix/run/aperture.h"

#include "fortio/format.h"
#include "vorix/parallel/parallel.h"
#include "vorix/run/driver.h"

namespace vorix {

void ini_aperture(int& j) {
  if (is_master())
    fortio::write(stdout, "(/,10X,A,I4,A,/,10X,'Program stops',/)", "Set-up of apertures: element", j,
                  " cannot be set up, apertures are not available in this version");
  exit_prog();
}

}  // namespace vorix
