// Stand-in until secondary emission is built: a deck that switches it on
// ("SE_D0" > 0 at an aperture) stops here with a message naming the element.
#include "vorix/run/secondary.h"

#include <cstdio>

#include "fortio/format.h"
#include "vorix/parallel/parallel.h"
#include "vorix/run/driver.h"

namespace vorix {

void ini_secondary(int i) {
  if (is_master())
    fortio::write(stdout, "(/,10X,A,I4,A,/,10X,'Program stops',/)", "Set-up of apertures: element", i,
                  " has SE_D0 > 0, secondary emission is not available in this version");
  exit_prog();
}

void secondary(double, double, double, int) {}

}  // namespace vorix
