/*
 * Raises the error stop as an exception.
 */
#include "vorix/core/stop.h"

namespace vorix {

// Unlike std::exit, unwinding runs the destructors of callers' locals.
void exit_prog() { throw ProgramStop{1}; }

}  // namespace vorix
