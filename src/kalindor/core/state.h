// Program-start state of the CSR tracker's global data blocks.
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
