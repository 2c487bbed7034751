// Program-start state of the CSR tracker's global data blocks.
//
// core/ is the floor every folder of the tracker stands on: the blocks (the
// bunch, the lattice, the step control and end of a run, the monitors, the
// process numbering), the stop type, the file units and message printer
// (fileio.h), the layer parser (parser.h), the constants and the tracker's
// own sine and cosine.  Above it: comm/ (the transport), motion/ (boundary
// geometry and push), fieldlib/ (retarded fields along the reference path),
// forces/ (the force methods, the state census and the slave loop) and, at
// the top, driver/ (main program, layer loop, tracker, monitors).
//
//   struct Latcom { int nfb = 0; ... };
//   KALINDOR_BLOCK(Latcom, latcom)
#pragma once

#include <functional>

namespace kalindor {

bool register_reset(std::function<void()> reset);
void reset_state();

// Thrown where a fault ends the process at once; main() returns its status.
struct ProgramStop {
  int status = 1;
};

}  // namespace kalindor

#define KALINDOR_BLOCK(Type, name)                                         \
  inline Type name;                                                        \
  inline const bool name##_reset_registered =                              \
      ::kalindor::register_reset([] { name = Type{}; });
