// The exchange routines of the builds that run as one process (the serial
// and the console builds): the process is the master, processor 1 of 1;
// commands go nowhere and the collectives
// leave their arrays as they are.  Each of those builds
// gives its own limits and records in its own file.
#include "kalindor/comm/comm.h"

namespace kalindor {

void cmpbeg(int&, char**&, int& error) {
  cmpcom.iproc = 1;
  cmpcom.nproc = 1;
  cmpcom.itrace = 0;
  cmpcom.mcount.fill(0);
  cmpcom.master = true;
  error = 0;
}
void cmpend() {}
void cmpabt(int) {}

void sencmd(std::string_view) {}
void reccmd(std::string&) {}
int cmpsts(int status) { return status; }

// One process holds every sum: nothing moves.
void sumarr(double*, int, int) {}
void orlarr(int*, int) {}
void bcarr(double*, int, int&) {}
void bclarr(int*, int&) {}
void sumarp(double*, int, int) {}
void orlarp(int*, int) {}
void bcarrp(double*, int, int&) {}
void bclarp(int*, int&) {}

// There is no partner to exchange with.
void recdbl(double*, int, int, int, int& err) { err = 0; }
void sendbl(const double*, int, int, int, int& err) { err = 0; }
void recint(int*, int, int, int, int& err) { err = 0; }
void senint(const int*, int, int, int, int& err) { err = 0; }
void reclog(int*, int, int, int, int& err) { err = 0; }
void senlog(const int*, int, int, int, int& err) { err = 0; }
void reccpx(std::complex<double>*, int, int, int, int& err) { err = 0; }
void sencpx(const std::complex<double>*, int, int, int, int& err) { err = 0; }

}  // namespace kalindor
