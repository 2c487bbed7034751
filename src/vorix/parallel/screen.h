// Screen lines of the space-charge tracker.  Only the master process prints,
// so that a parallel run shows every line once.
#pragma once

#include <cstdio>
#include <string_view>

#include "fortio/format.h"
#include "vorix/parallel/parallel.h"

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
}  // namespace vorix
