// What the CSR tracker's benchmarks share: the time loop of a run, from the
// bunch's c*t to the end time, with the step lines sent to /dev/null.
#pragma once

#include <cstdio>

#include "kalindor/driver/ptccom.h"
#include "kalindor/driver/tracker.h"
#include "kalindor/driver/trkstp.h"

namespace bench {

// Steps the bunch as the driver does; steps counts them.  false when a step
// fails.
inline bool kalindor_time_loop(int& steps) {
  using namespace kalindor;
  std::fflush(stdout);
  if (!std::freopen("/dev/null", "w", stdout)) return false;
  double ct = ptccom.ctptcl;
  bool first = true, cont = true;
  int err = 0;
  steps = 0;
  while (cont) {
    double step_error = 0;
    trkadv(ct, step_error, err);
    if (err != 0) return false;
    stpnxt(ct, first, cont);
    ++steps;
  }
  return true;
}

}  // namespace bench
