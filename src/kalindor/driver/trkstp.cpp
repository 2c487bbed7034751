#include "kalindor/driver/trkstp.h"

#include "kalindor/driver/ptccom.h"

namespace kalindor {

// Stand-in until the push lands: the bunch is moved to the new time only.
void trkadv(double ct_new, double& step_error) {
  ptccom.ctptcl = ct_new;
  step_error = 0;
}

}  // namespace kalindor
