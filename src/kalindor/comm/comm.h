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
#include <complex>
#include <string>
#include <string_view>

#include "fortio/array.h"
#include "kalindor/core/cmpcom.h"
#include "kalindor/core/state.h"

namespace kalindor {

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

// The largest of the processes' exit statuses, so that every process of the
// job ends alike; with one process the status itself.
int cmpsts(int status);

// ------------------------------------------------------------ array collectives
// The reductions go to the master in chunks of this many values through
// scratch arrays of the layer.
inline constexpr int cmpchk = 5000000;

// What the reductions of this process did, for tests: the number made since
// program start and the sizes of the first eight.
struct Cmpred {
  int count = 0;
  std::array<int, 8> size{};
};
KALINDOR_BLOCK(Cmpred, cmpred)

// Sum of rows x cols doubles over all processes onto the master; the slaves'
// arrays carry no defined result afterwards.
void sumarr(double* a, int rows, int cols);
// Logical or of n 4-byte flags over all processes onto the master.
void orlarr(int* flags, int n);
// Broadcast from the master: the column count (overwritten on the slaves),
// then rows x cols doubles.
void bcarr(double* a, int rows, int& cols);
// Broadcast from the master: n (overwritten on the slaves), then n flags.
void bclarr(int* flags, int& n);

// The same four with point-to-point messages in increasing slave order.
void sumarp(double* a, int rows, int cols);
void orlarp(int* flags, int n);
void bcarrp(double* a, int rows, int& cols);
void bclarp(int* flags, int& n);

// ------------------------------------------------------------ typed messages
// One blocking receive or send of n values with processor iproc (rank
// iproc - 1) and the given tag; err receives the library's status.
void recdbl(double* buf, int n, int iproc, int tag, int& err);
void sendbl(const double* buf, int n, int iproc, int tag, int& err);
void recint(int* buf, int n, int iproc, int tag, int& err);
void senint(const int* buf, int n, int iproc, int tag, int& err);
// 4-byte flags.
void reclog(int* buf, int n, int iproc, int tag, int& err);
void senlog(const int* buf, int n, int iproc, int tag, int& err);
// Double-complex values, carried as 2 n doubles.
void reccpx(std::complex<double>* buf, int n, int iproc, int tag, int& err);
void sencpx(const std::complex<double>* buf, int n, int iproc, int tag, int& err);

// A command text as the exchange carries it: cut or blank-padded to 80.
std::string cmdtxt(std::string_view command);

}  // namespace kalindor
