// The error stop of the tracker.  A routine that meets an error it cannot go
// on from prints its message and calls exit_prog; the stop unwinds to
// main_program, which closes the files and returns exit status 1.
#pragma once

namespace vorix {

// The one stop type: thrown by exit_prog, caught only by main_program (and
// tests).
struct ProgramStop {
  int status = 1;
};

// The error stop: the caller has printed its message.  Throws ProgramStop{1},
// which main_program turns into exit status 1 after closing the files.
[[noreturn]] void exit_prog();

}  // namespace vorix
