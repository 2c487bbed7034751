// Program-start state of the global data blocks and data modules.
//
// core/ is the floor every subsystem of the tracker stands on: the blocks and
// data modules (one header each), and the services every subsystem calls: the
// error stop (stop.h), the particle store and its access routines (store.h),
// the species constants (constants.h), the numerical utilities (numutil.h),
// the random generator (random.h) and the file units (units.h).  run/ is the
// top of the program: the driver, the time-step loop, the push, the phasing
// and the apertures' wall test.  A file outside run/ includes a run/ header
// only where it calls the run loop itself (main calling the driver, the deck
// setting up apertures and testing the start positions against them, a
// benchmark driving the push); for every service it includes core/.
//
// Every block is one struct with default member initialisers and one
// process-wide instance; VORIX_BLOCK registers the instance so that
// reset_state() can put it back to its program-start state (tests call it
// before touching any block):
//
//   struct Contrl { bool l_quit = false; ... };
//   VORIX_BLOCK(Contrl, contrl)
#pragma once

#include <functional>

namespace vorix {

// Adds a reset action; returns true so it can initialise an inline flag.
bool register_reset(std::function<void()> reset);

// Puts every registered block back to its program-start state.
void reset_state();

}  // namespace vorix

#define VORIX_BLOCK(Type, name)                                            \
  inline Type name;                                                        \
  inline const bool name##_reset_registered =                              \
      ::vorix::register_reset([] { name = Type{}; });
