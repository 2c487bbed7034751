#pragma once

namespace kalindor {
// The main program; returns the process exit status.
int main_program(int argc, char** argv);
}  // namespace kalindor
