// Communication layer of the console build of the older release: one
// process with the exchange routines empty, and the limits of the parallel
// build.
#include "kalindor/comm/comm.h"

namespace kalindor {

int maxprt() { return 300000; }
int maxgre() { return 2500000; }
bool older_release() { return true; }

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
