// The parts of the master/slave exchange that every build shares: the
// processor information, the message tags and the handshake.
#include <string>

#include "kalindor/comm/comm.h"
#include "kalindor/core/parser.h"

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

}  // namespace kalindor
