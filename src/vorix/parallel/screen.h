// Screen lines of the space-charge tracker.  Only the master process prints,
// so that a parallel run shows every line once; a line about one particle
// that only its owner meets is printed by the owner.
#pragma once

#include <cstdio>
#include <string_view>

#include "fortio/format.h"
#include "vorix/parallel/parallel.h"
#include "vorix/parallel/step_events.h"

namespace vorix {
// One or more records in the Fortran format fmt on standard output.
template <class... Args>
void say(std::string_view fmt, const Args&... args) {
  if (is_master()) fortio::write(stdout, fmt, args...);
}
// One list-directed record on standard output.
template <class... Args>
void say_list(const Args&... args) {
  if (is_master()) fortio::write_list(stdout, args...);
}
// Whether this process prints a line about the particle it is pushing:
// while the processes push their own blocks, only the particle's owner meets
// it, so the owner prints it whatever its rank; anywhere else every process
// meets the same line and the master prints it.  Every process also runs the
// emission test of every waiting particle: a line met there belongs to the
// owner alone.
inline bool say_own_here() {
  return !loop_events.others_particle && (is_master() || (par_divided() && loop_events.defer));
}
// A list-directed record about the particle being pushed, printed as
// say_own_here() decides; a worker's line goes out at once, since the run may
// end before its buffer would be written.
template <class... Args>
void say_own_list(const Args&... args) {
  if (!say_own_here()) return;
  fortio::write_list(stdout, args...);
  if (not_master()) std::fflush(stdout);
}
}  // namespace vorix
