// Program-start state of the global data blocks and data modules.
//
// core/ is the floor every subsystem of the tracker stands on: the blocks and
// data modules (one header each), and the services every subsystem calls: the
// error stop (stop.h), the particle store and its access routines (store.h),
// the species constants (constants.h), the numerical utilities (numutil.h),
// the random generator (random.h), the file units and table writes
// (units.h), the names of the output tables (filenames.h) and the deck's
// texts and entry names (names.h).  run/ is the top of the program: the
// driver, the time-step loop, the push and the phasing; a file outside run/
// includes a run/ header only where it calls the run loop itself (main calling
// the driver, a benchmark driving the push).  The walls (aperture test and
// secondary emission) are walls/, below the deck, the run loop and the
// studies that reach them; for every service a file includes core/.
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
