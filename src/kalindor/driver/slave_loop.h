// The slaves' side of a run in the driver: the state census both sides make
// at the start of each tracker, and the loop in which a slave serves the
// master's commands (the census, the parallel force evaluation, the divided
// push and the divided step) until "stopp".
#pragma once

namespace kalindor {

// The state census of a tracker run (sencom), after the slaves are told to
// forget the blocks of the last divided step.
void tracker_census();

// The slave loop: waits for commands until "stopp".
void slvlop();

}  // namespace kalindor
