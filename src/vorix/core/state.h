// Program-start state of the global data blocks and data modules.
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

// The one stop type: thrown by exit_prog, caught only by main() (and tests).
struct ProgramStop {
  int status = 1;
};

}  // namespace vorix

#define VORIX_BLOCK(Type, name)                                            \
  inline Type name;                                                        \
  inline const bool name##_reset_registered =                              \
      ::vorix::register_reset([] { name = Type{}; });
