// The process numbering of the master/slave exchange, which every floor
// reads: processor numbers run from 1 (= rank + 1) and processor 1 is the
// master.  The exchange itself is comm/comm.h.
#pragma once

#include <array>

#include "kalindor/core/state.h"

namespace kalindor {

// Largest number of processes the message counters serve.
inline constexpr int maxcmp = 100;

struct Cmpcom {
  int iproc = 1;                      // own processor number, 1..nproc
  int nproc = 1;                      // number of processes
  int itrace = 0;                     // trace level (set to 0, changed by nothing)
  std::array<int, maxcmp + 1> mcount{};  // message counters, index 1..maxcmp
  bool master = true;                 // true on processor 1 only
};
KALINDOR_BLOCK(Cmpcom, cmpcom)

}  // namespace kalindor
