// The main program and the driver of the CSR tracker.
#pragma once

namespace kalindor {

// The main program of every build: starts the message exchange, runs the
// driver on the master and the slave loop elsewhere, ends the exchange.
// Returns the process exit status: 0 after a run that ended on "exit" or at
// the end of its input without error, 1 after any error.
int main_program(int argc, char** argv);

// The master's driver: reads the layers of "kalndr.in" and runs the tracker
// after every "tracker" layer; tells the slaves "stopp" at the end.  Returns
// 0 when the input ended without error, else 1.
int kalndr();

// The banner, framing the start, every run and the end of the program.
void banner();

}  // namespace kalindor
