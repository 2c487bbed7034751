// The "track_step" and "tracker" layers and the step control.
//
//   track_step { ct_step_max = 0.05  precondition = no  time_grid_file = grid.dat }
//   tracker { end_time_marker = screen  end_time_shift_c0 = 0.1 }
//
// Time is c*t in m throughout.  The step control gives the driver's time loop
// the next c*t to track to: from the time grid of the last "track_step" layer
// that named a time_grid_file, or adaptively, growing the step geometrically
// between ct_step_min and ct_step_max, holding it below the CSR overtaking
// length in bends, synchronising it with the passage of the bunch across duty
// boundaries and landing exactly on the end time.
#pragma once

#include <string>

#include "kalindor/core/state.h"
#include "kalindor/core/trkcom.h"

namespace kalindor {

// What the adaptive step control keeps between its calls.
struct Stpada {
  double last_step = 0;      // length of the last step
  double duty_target = 1e300;  // c*t the coming steps aim at before a duty boundary
  int phase = 1;             // 1: the bunch approaches the duty boundary, 2: it crosses it
  bool look_again = false;   // the next call looks ahead afresh
};
KALINDOR_BLOCK(Stpada, stpada_state)

// Defaults of the tracker and track-step layers; the stored forces of the
// tracking step not computed.
void trkini(int& err);
// Reader of the layer "track_step".
void track_step(int& err);
// Reader of the layer "tracker".
void tracker(int& err);
// End time of the coming run and the set-up report.
void trkset(int& err);
// The step control: the next c*t to track to; cont = false ends the run.
// first is set by the driver before the first call of a run and cleared here.
void stpnxt(double& ct, bool& first, bool& cont);
// The time-grid rule and the adaptive rule, with the arguments of stpnxt.
void stpgrd(double& ct, bool& first, bool& cont);
void stpada(double& ct, bool& first, bool& cont);
// Does nothing.
void trknop();

}  // namespace kalindor
