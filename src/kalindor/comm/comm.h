// The master/slave exchange of the CSR tracker: one interface, implemented
// once for one process (serial), once for the console build and once on MPI.
//
// Processors are numbered from 1 (processor number = rank + 1); processor 1
// is the master, which reads the input and drives the run; processors 2 to
// nproc are slaves that compute shares of the self-forces.  Commands are
// 80-character texts, blank-padded, compared with trailing blanks ignored.
//
// Every point-to-point message names its partner's exact rank and carries the
// tag msgtag(partner), which both sides advance once per message, so that a
// receive matches exactly one send.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "kalindor/driver/state.h"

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

// ------------------------------------------------------------ build limits
// What tells the builds apart; defined in the comm_*.cpp of each program, as
// the core library is compiled once for all of them.
int maxprt();         // particle capacity of the bunch
int maxgre();         // Green's-function mesh points
bool older_release();  // the console build carries the older release's records

// ------------------------------------------------------------ process layer
// Starts the message exchange and fills cmpcom.  error = 1 (after a message
// from the master) when more processes were started than the counters serve;
// the caller then ends the exchange with cmpend.
void cmpbeg(int& argc, char**& argv, int& error);
// Ends the message exchange (normal end of every process).
void cmpend();
// Ends the whole job at once with the given status: an error stop on one
// process must not leave the others waiting.  Returns only in the one-process
// builds, where the caller then ends with the status.
void cmpabt(int status);

// Copies the master flag, the own processor number and the process count.
void cmpinf(bool& master, int& iproc, int& nproc);

// The tag of the next message with processor p: counter(p) + 1 modulo 32767.
int msgtag(int p);

// Commands, 80 characters.  The master sends to (receives from) every slave
// in increasing order; a slave sends to (receives from) the master.  With one
// process nothing happens.
void sencmd(std::string_view command);
void reccmd(std::string& command);

// The handshake texts: the master's greeting and a slave's two answers.
inline constexpr std::string_view cmp_greeting = "master to slave";
inline constexpr std::string_view cmp_accept = "ok";
inline constexpr std::string_view cmp_refuse = "error";

// Handshake of the main program: the master greets every slave and takes one
// answer from each (not examined); a slave answers the acceptance when the
// greeting came through unchanged, else the refusal.
void cmphsk();

// The slave loop: waits for commands until "stopp".
void slvlop();

// Copies the master's state to every slave at the start of a run (the slave
// receives it); with one process nothing happens.
void sencom();

// A command text as the exchange carries it: cut or blank-padded to 80.
std::string cmdtxt(std::string_view command);

}  // namespace kalindor
