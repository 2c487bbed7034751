// The exchange routines of the builds that run as one process (the serial
// and the console builds): the process is the master, processor 1 of 1;
// commands go nowhere and the state needs no copying.  Each of those builds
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
void sencom() {}

}  // namespace kalindor
