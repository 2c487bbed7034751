#include "kalindor/driver/tracker.h"

#include "kalindor/driver/layer_standin.h"

namespace kalindor {

void trkini(int& err) { err = 0; }
void track_step(int& err) { skip_layer("track_step", err); }
void tracker(int& err) { skip_layer("tracker", err); }
void trkset(int& err) { err = 0; }

// Without a step control a run is the single step of zero length at the
// bunch's time.
void stpnxt(double&, bool& first, bool& cont) {
  first = false;
  cont = false;
}

}  // namespace kalindor
