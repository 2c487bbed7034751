// Step events: changes of the shared run state that a particle causes while
// it is pushed (a loss that rescales the space-charge field, the energy a
// particle takes from a beam-loaded cavity, a warning, an abrupt change of
// the bunch, a quit).  Every process records them for the particles of its
// own block during the particle loop, with the particle's walk position;
// after the loop the lists of all processes are exchanged and every process
// applies the same events in walk order (descending position, the order in
// which the serial loop meets the particles).  The serial program defers
// the same events to the end of its loop, so both builds apply the same
// sequence.
#pragma once

#include <vector>

#include "vorix/core/state.h"
#include "vorix/parallel/step_message.h"

namespace vorix {

struct StepEvent {
  int position = 0;  // walk position of the particle
  int kind = 0;      // the caller's event code
  int column = 0;    // store column of the particle
  double value = 0;  // the event's number (a charge, an energy)
};

class StepEvents {
 public:
  void clear() { own_.clear(); }
  void record(int position, int kind, int column, double value = 0) {
    own_.push_back({position, kind, column, value});
  }
  bool empty() const { return own_.empty(); }
  std::size_t size() const { return own_.size(); }
  // Forgets the own events recorded after the first n.
  void drop_from(std::size_t n) {
    if (n < own_.size()) own_.resize(n);
  }
  // Collective when the work is divided: every rank's events, sorted in
  // walk order (events of one particle keep the order they were recorded in).
  const std::vector<StepEvent>& exchange();
  // The same through a merged message: put the own list, exchange the
  // message, then take every rank's list from it.
  void put(StepMessage& m) const;
  const std::vector<StepEvent>& take(StepMessage& m);

 private:
  const std::vector<StepEvent>& sorted();
  std::vector<StepEvent> own_;
  std::vector<StepEvent> all_;
  StepMessage message_{64};
};

// The events of the particle loop of the tracker: while defer is set, the
// routines that change the shared run state for one particle record their
// change at the walk position given last, and the loop applies them all at
// its end.  A beam-load event names the loaded cavity in place of the
// particle's column, and its value is the energy taken.
enum StepEventKind { event_charge_lost = 1, event_grid_warning = 2, event_beam_load = 3 };
struct LoopEvents {
  bool defer = false;
  int position = 0;
  // The loop is running the emission test of a particle that another
  // process owns: what that test meets is the owner's to report.
  bool others_particle = false;
  StepEvents events;
  StepMessage message{64};  // the flags and events of the loop, one exchange
};
VORIX_BLOCK(LoopEvents, loop_events)

}  // namespace vorix
