// Stand-in until the solenoids are built: a deck that switches them on stops here
// with a message naming the element kind.
#include "vorix/fields/solenoid.h"

#include "fortio/format.h"
#include "vorix/parallel/parallel.h"
#include "vorix/core/stop.h"

namespace vorix {

void readb(int& j) {
  if (is_master())
    fortio::write(stdout, "(/,10X,A,I4,A,/,10X,'Program stops',/)", "Set-up of solenoids: element", j,
                  " cannot be set up, solenoids are not available in this version");
  exit_prog();
}

// No solenoid is set up yet: the point lies in none.
void getb(double, double, double, double&, double&, double&, int& j) { j = 0; }

}  // namespace vorix
