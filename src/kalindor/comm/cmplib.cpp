// The parts of the master/slave exchange that every build shares: the
// processor information, the message tags, the handshake and the slave loop.
#include <string>

#include "fortio/array.h"
#include "kalindor/comm/comm.h"
#include "kalindor/core/parser.h"
#include "kalindor/core/ptccom.h"
#include "kalindor/forces/forces.h"

namespace kalindor {

void cmpinf(bool& master, int& iproc, int& nproc) {
  master = cmpcom.master;
  iproc = cmpcom.iproc;
  nproc = cmpcom.nproc;
}

int msgtag(int p) {
  int& c = cmpcom.mcount[static_cast<std::size_t>(p)];
  c = (c + 1) % 32767;
  return c;
}

std::string cmdtxt(std::string_view command) {
  std::string s(command.substr(0, 80));
  s.resize(80, ' ');
  return s;
}

void cmphsk() {
  std::string text;
  if (cmpcom.master) {
    sencmd(cmp_greeting);
    reccmd(text);  // the answers are not examined: every slave is used
  } else {
    reccmd(text);
    sencmd(txteq(text, cmp_greeting) ? cmp_accept : cmp_refuse);
  }
}

void slvlop() {
  // The force methods fill 3 values per particle of the slave's own bunch,
  // the one the state census and the force exchange fill.
  fortio::Array<double, 2> forces;
  std::string command;
  for (;;) {
    reccmd(command);
    if (txteq(command, "tracker")) {
      sencom();
      if (!forces.allocated() || forces.extent(2) < ptccom.xph.extent(2))
        forces.allocate({1, 3}, {1, ptccom.xph.extent(2)});
    } else if (txteq(command, "parallel forces")) {
      int method = 0;
      double time = 0;
      int err = 0;
      frcims(method, ptccom.xph, ptccom.iph, time, forces, err);
    } else if (txteq(command, "stopp")) {
      return;
    }
    // Any other text is ignored: wait for the next command.
  }
}

}  // namespace kalindor
