#include "kalindor/driver/slave_loop.h"

#include <string>

#include "fortio/array.h"
#include "kalindor/comm/comm.h"
#include "kalindor/core/cmpcom.h"
#include "kalindor/core/parser.h"
#include "kalindor/core/ptccom.h"
#include "kalindor/driver/step_share.h"
#include "kalindor/forces/forces.h"
#include "kalindor/forces/slaves.h"
#include "kalindor/motion/push_share.h"

namespace kalindor {

void tracker_census() {
  // The rms sizes the last step of the previous run handed to the step
  // control are those of the bunch it ended with; this run may start from
  // another bunch in the same records at the same c*t (a "particles" layer
  // in between), so on every process count they are formed anew.
  rms_memo.set = false;
  // The census sends the slaves the master's bunch anew (whole again), so
  // the blocks they kept from the last divided step are no longer theirs to
  // start from.
  if (cmpcom.nproc > 1) {
    step_share_gather();
    step_share_forget();
  }
  sencom();
}

void slvlop() {
  // The force methods fill 3 values per particle of the slave's own bunch,
  // the one the state census and the force exchange fill.
  fortio::Array<double, 2> forces;
  std::string command;
  for (;;) {
    reccmd(command);
    if (txteq(command, "tracker")) {
      tracker_census();
      if (!forces.allocated() || forces.extent(2) < ptccom.xph.extent(2))
        forces.allocate({1, 3}, {1, ptccom.xph.extent(2)});
    } else if (txteq(command, "parallel forces")) {
      int method = 0;
      double time = 0;
      int err = 0;
      frcims(method, ptccom.xph, ptccom.iph, time, forces, err);
    } else if (txteq(command, "parallel push")) {
      push_share_slave();
    } else if (txteq(command, "parallel step")) {
      step_share_slave();
    } else if (txteq(command, "parallel gather")) {
      step_share_send();
    } else if (txteq(command, "parallel duty")) {
      step_share_duty_slave();
    } else if (txteq(command, "stopp")) {
      return;
    }
    // Any other text is ignored: wait for the next command.
  }
}

}  // namespace kalindor
