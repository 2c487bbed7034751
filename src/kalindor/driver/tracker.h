// The "track_step" and "tracker" layers and the step control.
#pragma once

#include "kalindor/driver/state.h"

namespace kalindor {

struct Stpcom {
  double errsum = 0;  // integrated step error of the steps since the last "particles" layer
};
KALINDOR_BLOCK(Stpcom, stpcom)

// Defaults of the tracker and track-step layers.
void trkini(int& err);
// Reader of the layer "track_step".
void track_step(int& err);
// Reader of the layer "tracker".
void tracker(int& err);
// End time of the coming run and the set-up report.
void trkset(int& err);
// The step control: the next c*t to track to; cont = false ends the run.
void stpnxt(double& ct, bool& first, bool& cont);

}  // namespace kalindor
