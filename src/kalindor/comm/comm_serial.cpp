// Communication layer of the one-process build: the process is the master,
// processor 1 of 1; commands go nowhere and the state needs no copying.
#include "kalindor/comm/comm.h"

namespace kalindor {

// The one-process build carries the large particle limit and the small mesh.
int maxprt() { return 2001000; }
int maxgre() { return 50000; }
bool older_release() { return false; }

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
