#pragma once

namespace vorix {
// The main program: start, deck search, passes, scan steps and end.
// Returns the process exit status (0 normal end, 1 after a fatal stop).
int main_program(int argc, char** argv);
}  // namespace vorix
